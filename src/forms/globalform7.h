#pragma once

#include "platform/sql/field.h"

#include <QDialog>
#include <QStringList>

class QFrame;
class QHBoxLayout;

namespace r200::sql {
class Query;
}

// The base of the suite's data windows: a fixed-size window centred on the screen with a
// white tool-bar strip at the top, in which Enter moves to the next control.
//
// Derived windows place their controls on the window itself below the strip (y from
// Panel_ToolBar's height on) and their tool-bar widgets into ToolBar1 with addToolBarWidget().
class TCF_Global_Form7 : public QDialog
{
    Q_OBJECT

public:
    explicit TCF_Global_Form7(QWidget *parent = nullptr);
    ~TCF_Global_Form7() override;

    // Client area of the window, in pixels.
    void setClientSize(int widthPx, int heightPx);

    // Sets the update flags of the named fields and clears their required mark. A name the
    // data set does not have raises the data-access layer's error; earlier names stay set.
    static void SetFlagField(r200::sql::Query &dataSet, const QStringList &fieldNames,
                             r200::sql::ProviderFlags flags);
    // Marks the key fields for updates (InUpdate, InWhere, InKey) and takes InWhere from
    // every other field.
    static void SetFlagKey(r200::sql::Query &dataSet, const QStringList &keyNames);

protected:
    // Sees every character typed in any control of the window before the control does.
    // Enter moves to the next control in tab order (the key is consumed: set to a null
    // QChar), or one column to the right in a data grid (the key goes on to the grid).
    virtual void FormKeyPress(QObject *sender, QChar &key);

    void addToolBarWidget(QWidget *widget);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    QFrame *Panel_ToolBar;
    QFrame *Bevel_Panel;
    QFrame *Panel_TopToolBar;
    QFrame *ToolBar1;
    QWidget *Template_Separator1;
    QFrame *Panel_Separator_1;

private:
    void previewKeysOf(QObject *object);
    void layoutToolBar();

    QHBoxLayout *m_toolBarLayout;
    bool m_centred = false;
};
