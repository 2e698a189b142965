#pragma once

// The key grid: the registry's table in its columns and widths, read-only, one row at a time
// selected and kept as the registry's current row. Ctrl+F opens a filter line above it that keeps
// the rows holding the typed text in any column, case ignored; Escape closes it.

#include "ui/KeyGridModel.h"

#include <QWidget>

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

    TKeyRegistry& FRegistry;
    QSortFilterProxyModel* FProxy;
    QTableView* FTable;
    QLineEdit* FFilter;
    QAction* FExport;
    bool FFollowing = false;
};

}  // namespace korvel::ui
