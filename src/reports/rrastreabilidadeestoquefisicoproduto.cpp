#include "reports/rrastreabilidadeestoquefisicoproduto.h"

namespace r200 {

TF_RRastreabilidadeEstoqueFisicoProduto *F_RRastreabilidadeEstoqueFisicoProduto = nullptr;

TF_RRastreabilidadeEstoqueFisicoProduto::TF_RRastreabilidadeEstoqueFisicoProduto(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("F_RRastreabilidadeEstoqueFisicoProduto"));
    setWindowTitle(QStringLiteral("R200 - Rastreabilidade - Estoque Físico Produto"));
    resize(597, 665);
}

} // namespace r200
