/*
 * Shows the key grid through a case-insensitive filter proxy, with a filter line that stays hidden
 * until the Find shortcut opens it and Escape closes it. The current row is kept the same in the
 * registry and in the view. FFollowing stops each side from feeding the other's change back to it.
 * Columns keep their designed or user-set widths in FOwnWidths, and the viewport's spare width is
 * shared among the wideners, the NAME_EDRPOU and FIO columns, until the user sizes them.
 */
#include "ui/KeyGridView.h"

#include "app/KeyGridColumns.h"
#include "ui/CheckBoxDelegate.h"
#include "ui/UiFonts.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace korvel::ui {
namespace {

// The designed width, widened where a face other than Tahoma would cut a whole date.
int ColumnWidth(const TKeyGridColumn& AColumn)
{
    if (AColumn.Kind != TKeyColumnKind::Date)
        return AColumn.Width;
    // The sample date's width plus 12 pixels of padding; a narrower designed width is raised to
    // it.
    return std::max(AColumn.Width, QFontMetrics(GridFont()).horizontalAdvance(QStringLiteral("00.00.0000")) + 12);
}

}  // namespace

TKeyGridView::TKeyGridView(TKeyGridModel& AModel, TKeyRegistry& ARegistry, QWidget* AParent)
    : QWidget(AParent), FRegistry(ARegistry), FProxy(new QSortFilterProxyModel(this)), FTable(new QTableView(this)),
      FFilter(new QLineEdit(this)), FExport(new QAction(QStringLiteral("Вигрузити в Excel"), this))
{
    FProxy->setSourceModel(&AModel);
    FProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // A key column of -1 makes the filter match text in any column.
    FProxy->setFilterKeyColumn(-1);

    FFilter->setObjectName("edFilter");
    FFilter->setClearButtonEnabled(true);
    FFilter->hide();
    FFilter->installEventFilter(this);
    // Every keystroke refilters, and an empty string shows all rows.
    connect(FFilter, &QLineEdit::textChanged, FProxy, &QSortFilterProxyModel::setFilterFixedString);

    FTable->setObjectName("cxGrid1");
    FTable->setModel(FProxy);
    FTable->setFont(GridFont());
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->setSelectionMode(QAbstractItemView::SingleSelection);
    FTable->setSortingEnabled(true);
    // Column -1 means no sort indicator, so rows keep the model's order until a header is clicked.
    FTable->sortByColumn(-1, Qt::AscendingOrder);
    FTable->verticalHeader()->hide();
    // Row height follows the grid font, with 6 pixels of padding.
    FTable->verticalHeader()->setDefaultSectionSize(QFontMetrics(GridFont()).height() + 6);
    FTable->horizontalHeader()->setHighlightSections(false);
    FTable->horizontalHeader()->setStretchLastSection(false);
    FTable->setContextMenuPolicy(Qt::ActionsContextMenu);
    FTable->addAction(FExport);
    FTable->installEventFilter(this);
    // One delegate, owned by this widget, serves every check-box column.
    auto* checkBoxes = new TCheckBoxDelegate(this);
    const auto& columns = KeyGridColumns();
    for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
        const TKeyGridColumn& described = columns[static_cast<std::size_t>(column)];
        FOwnWidths.push_back(ColumnWidth(described));
        // These calls run before sectionResized is connected, so the designed widths are not
        // mistaken for user widths.
        FTable->setColumnWidth(column, FOwnWidths.back());
        if (described.Kind == TKeyColumnKind::CheckBox)
            FTable->setItemDelegateForColumn(column, checkBoxes);
        if (described.Field == "NAME_EDRPOU" || described.Field == "FIO")
            FWideners.push_back(column);
    }
    connect(FTable->horizontalHeader(), &QHeaderView::sectionResized, this, &TKeyGridView::TakeUserWidth);
    // A viewport resize reaches eventFilter, which shares the new spare width.
    FTable->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(FFilter);
    layout->addWidget(FTable);

    connect(&AModel, &TKeyGridModel::CurrentRowMoved, this, &TKeyGridView::ShowRegistryRow);
    connect(FTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TKeyGridView::TakeCurrentFromView);
}

int TKeyGridView::VisibleRows() const
{
    // Counts the rows left after filtering, not the registry's rows.
    return FProxy->rowCount();
}

void TKeyGridView::ShowRegistryRow(int ARow)
{
    if (FFollowing)
        return;
    FFollowing = true;
    // The registry row is mapped into the proxy; a row hidden by the filter maps to an invalid
    // index, and the selection is cleared.
    const QModelIndex shown = ARow < 0 ? QModelIndex() : FProxy->mapFromSource(FProxy->sourceModel()->index(ARow, 0));
    if (shown.isValid())
        FTable->selectionModel()->setCurrentIndex(shown,
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        FTable->selectionModel()->clearSelection();
    FFollowing = false;
}

void TKeyGridView::TakeCurrentFromView()
{
    if (FFollowing)
        return;
    // The view's current index is mapped back to the registry row, and invalid or out-of-range
    // rows are ignored.
    const QModelIndex source = FProxy->mapToSource(FTable->currentIndex());
    if (!source.isValid() || static_cast<std::size_t>(source.row()) >= FRegistry.Count())
        return;
    // Raised so that the registry's echo, which reaches ShowRegistryRow through CurrentRowMoved,
    // does not move the view again.
    FFollowing = true;
    FRegistry.SetCurrent(static_cast<std::size_t>(source.row()));
    FFollowing = false;
}

void TKeyGridView::SpreadExtraWidth()
{
    if (FWideners.empty())
        return;
    int taken = 0;
    for (const int width : FOwnWidths)
        taken += width;
    // The spare width is the viewport width minus the sum of the own widths, and never below zero.
    const int extra = std::max(0, FTable->viewport()->width() - taken);
    // Lets TakeUserWidth ignore the resizes that this loop causes.
    FSpreading = true;
    const int count = static_cast<int>(FWideners.size());
    for (int index = 0; index < count; ++index) {
        const int column = FWideners[static_cast<std::size_t>(index)];
        // The remainder goes to the first columns: 101 spare pixels over two wideners give 51 and
        // 50.
        const int share = extra / count + (index < extra % count ? 1 : 0);
        FTable->setColumnWidth(column, FOwnWidths[static_cast<std::size_t>(column)] + share);
    }
    FSpreading = false;
}

// A column the user sized (by dragging or fitting) keeps that width and no longer takes the rest.
void TKeyGridView::TakeUserWidth(int AColumn, int, int ANewWidth)
{
    if (FSpreading || AColumn < 0 || AColumn >= static_cast<int>(FOwnWidths.size()))
        return;
    // The new width becomes the column's own width, and the column stops taking spare width, which
    // is then shared again among the other wideners.
    FOwnWidths[static_cast<std::size_t>(AColumn)] = ANewWidth;
    std::erase(FWideners, AColumn);
    SpreadExtraWidth();
}

void TKeyGridView::OpenFilter()
{
    FFilter->show();
    FFilter->setFocus();
    FFilter->selectAll();
}

void TKeyGridView::CloseFilter()
{
    // Clearing the text removes the filter, so every row shows again.
    FFilter->clear();
    FFilter->hide();
    FTable->setFocus();
}

bool TKeyGridView::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == FTable->viewport() && AEvent->type() == QEvent::Resize)
        SpreadExtraWidth();
    if (AEvent->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(AEvent);
        // Find on the table opens the filter, and the key press goes no further.
        if (AWatched == FTable && key->matches(QKeySequence::Find)) {
            OpenFilter();
            return true;
        }
        if (AWatched == FFilter && key->key() == Qt::Key_Escape) {
            CloseFilter();
            return true;
        }
    }
    // Other events take their normal course.
    return QWidget::eventFilter(AWatched, AEvent);
}

}  // namespace korvel::ui
