#pragma once

#include <QDialog>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace r200 {

struct TParametrosPesquisa
{
    QString Sql;
};

// Multi-selection pick list over a caller's SELECT statement.
class TF_PesquisaGlobal7Report : public QDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal7Report(QWidget *parent = nullptr);

    TParametrosPesquisa parametrosPesquisa;
    std::optional<QStringList> Open() { return std::nullopt; }
};

// The module's one instance, created at load and freed by LibExit.
extern TF_PesquisaGlobal7Report *F_PesquisaGlobal7Report;

} // namespace r200
