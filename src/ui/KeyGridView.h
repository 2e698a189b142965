#pragma once

// The key grid: the registry's table in its columns and widths, read-only, one row at a time
// selected and kept as the registry's current row. Ctrl+F opens a filter line above it that keeps
// the rows holding the typed text in any column, case ignored; Escape closes it. The columns start at
// their designed widths; width beyond them goes to "Організація" and "ПІБ", and a double click on a
// divider fits the column before it to its content, which it then keeps.

#include "ui/KeyGridModel.h"

#include <QWidget>

#include <vector>

class QAction;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

namespace korvel::ui {

class TKeyGridView : public QWidget {
    Q_OBJECT

public:
    TKeyGridView(TKeyGridModel& AModel, TKeyRegistry& ARegistry, QWidget* AParent = nullptr);

    QTableView* Table() const { return FTable; }
    QLineEdit* FilterEdit() const { return FFilter; }
    // The grid's context menu item "Вигрузити в Excel".
    QAction* ExportAction() const { return FExport; }
    // Rows shown under the filter.
    int VisibleRows() const;

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void ShowRegistryRow(int ARow);
    void TakeCurrentFromView();
    void OpenFilter();
    void CloseFilter();
    void SpreadExtraWidth();
    void TakeUserWidth(int AColumn, int AOldWidth, int ANewWidth);

    TKeyRegistry& FRegistry;
    QSortFilterProxyModel* FProxy;
    QTableView* FTable;
    QLineEdit* FFilter;
    QAction* FExport;
    bool FFollowing = false;
    // Each column's own width: the designed one until the user sizes it.
    std::vector<int> FOwnWidths;
    // The columns that take the width beyond the others', as long as the user has not sized them.
    std::vector<int> FWideners;
    bool FSpreading = false;
};

}  // namespace korvel::ui
