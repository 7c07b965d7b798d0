#pragma once

#include "lookup/lookupdialog.h"
#include "platform/core/globalname.h"
#include "lookup/pesquisaglobal7report.h"

#include <QVariant>

class QTableView;

namespace r200 {

// Single-selection pick list over a caller's SELECT statement: returns one column of the
// chosen row; optional word search, sorting by a click on a column title.
class TF_PesquisaGlobal7 : public LookupDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal7(QWidget *parent = nullptr);

    // Shows the dialog modally. ResultField and DefaultField count from 1 over the
    // statement's columns (ROWID included); DefaultOperator from 1 over the comparisons.
    // The chosen row's value as the database delivered it; null when cancelled.
    QVariant Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style,
                  const QString &OrderField);

protected:
    void FormShow() override;
    void B_LocalizaClick() override;
    void bindColumns() override;
    void rowsOpened() override;

private:
    void cdsMainAfterOpen();
    void DBGrid1TitleClick(int column);

    QTableView *DBGrid1 = nullptr;
    bool m_wordSearch = false;
};

// The module's one instance, created at load and freed by LibExit.
extern GlobalName<TF_PesquisaGlobal7> F_PesquisaGlobal7;

} // namespace r200
