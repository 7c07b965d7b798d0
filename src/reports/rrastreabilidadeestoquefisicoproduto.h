#pragma once

#include <QWidget>

namespace r200 {

// The report window "R200 - Rastreabilidade - Estoque Físico Produto".
class TF_RRastreabilidadeEstoqueFisicoProduto : public QWidget
{
    Q_OBJECT

public:
    explicit TF_RRastreabilidadeEstoqueFisicoProduto(QWidget *parent = nullptr);
};

// The window of the latest call of the open-report export.
extern TF_RRastreabilidadeEstoqueFisicoProduto *F_RRastreabilidadeEstoqueFisicoProduto;

} // namespace r200
