#include "lookup/pesquisaglobal7.h"

namespace r200 {

TF_PesquisaGlobal7 *F_PesquisaGlobal7 = nullptr;

TF_PesquisaGlobal7::TF_PesquisaGlobal7(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("F_PesquisaGlobal7"));
    setWindowTitle(QStringLiteral("Pesquisa "));
}

} // namespace r200
