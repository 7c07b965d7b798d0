#pragma once

#include <QDialog>

namespace r200 {

// Multi-selection pick list over a caller's SELECT statement.
class TF_PesquisaGlobal7Report : public QDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal7Report(QWidget *parent = nullptr);
};

// The module's one instance, created at load and freed by LibExit.
extern TF_PesquisaGlobal7Report *F_PesquisaGlobal7Report;

} // namespace r200
