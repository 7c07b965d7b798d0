#pragma once

#include <QDialog>

namespace r200 {

// Single-selection pick list over a caller's SELECT statement.
class TF_PesquisaGlobal7 : public QDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal7(QWidget *parent = nullptr);
};

// The module's one instance, created at load and freed by LibExit.
extern TF_PesquisaGlobal7 *F_PesquisaGlobal7;

} // namespace r200
