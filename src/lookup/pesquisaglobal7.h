#pragma once

#include "platform/core/globalname.h"

#include "lookup/comparacao.h"
#include "lookup/pesquisaglobal7report.h"

#include <QDialog>
#include <QHash>
#include <QPair>
#include <QVariant>

#include <memory>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTableView;
class QToolButton;

namespace r200 {

namespace sql {
class Query;
}
class LookupCursor;
class LookupModel;

// Single-selection pick list over a caller's SELECT statement: returns one column of the
// chosen row; optional word search, sorting by a click on a column title.
class TF_PesquisaGlobal7 : public QDialog
{
    Q_OBJECT

public:
    explicit TF_PesquisaGlobal7(QWidget *parent = nullptr);
    ~TF_PesquisaGlobal7() override;

    // Shows the dialog modally. ResultField and DefaultField count from 1 over the
    // statement's columns (ROWID included); DefaultOperator from 1 over the comparisons.
    // The chosen row's value as the database delivered it; null when cancelled.
    QVariant Open(const QString &SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style,
                  const QString &OrderField);

    TPredicado Predicado(const QString &operador, const QString &valor) const;

    QStringList sqlLines() const;
    LookupModel *model() const { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildUi();
    void reopenRows();
    void closeRows();
    void cdsMainAfterOpen();
    void FormShow();
    void B_LocalizaClick();
    void B_OKClick();
    void B_CancelaClick();
    void Localizar1Click();
    void DBGrid1TitleClick(int column);
    void acceptSoon();
    Caixa caixa() const;

    QToolButton *B_OK = nullptr;
    QToolButton *B_Cancela = nullptr;
    QToolButton *B_Localiza = nullptr;
    QWidget *Panel1 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QLineEdit *Word_Search = nullptr;
    QRadioButton *RadioMaiuscula = nullptr;
    QRadioButton *RadioMinuscula = nullptr;
    QRadioButton *RadioIdentico = nullptr;
    QTableView *DBGrid1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QMenu *PopupMenu2 = nullptr;
    QAction *Pesquisar1 = nullptr;
    QAction *OK1 = nullptr;
    QAction *Cancela1 = nullptr;
    QAction *Localizar1 = nullptr;

    std::unique_ptr<sql::Query> query;
    std::unique_ptr<LookupCursor> m_cursor;
    LookupModel *m_model = nullptr;
    bool m_wordSearch = false;
    QHash<QString, QPair<TipoColuna, QString>> m_columnKinds;
};

// The module's one instance, created at load and freed by LibExit.
extern GlobalName<TF_PesquisaGlobal7> F_PesquisaGlobal7;

} // namespace r200
