/*
 * Shows the key registry as a read-only Qt table. The model registers itself as the registry's
 * observer for its lifetime. Insert and remove notices change FRowCount inside begin/end pairs, so
 * views see the count change in step with their own updates. A change of the registry's current
 * row is passed on as the CurrentRowMoved signal.
 */
#include "ui/KeyGridModel.h"

#include "app/KeyGridColumns.h"

namespace korvel::ui {

TKeyGridModel::TKeyGridModel(TKeyRegistry& ARegistry, QObject* AParent)
    : QAbstractTableModel(AParent), FRegistry(ARegistry), FRowCount(static_cast<int>(ARegistry.Count()))
{
    FRegistry.SetObserver(this);
}

TKeyGridModel::~TKeyGridModel()
{
    // Detaches the model so that the registry stops notifying an object being destroyed.
    FRegistry.SetObserver(nullptr);
}

int TKeyGridModel::rowCount(const QModelIndex& AParent) const
{
    // A flat table: a valid parent has no children.
    return AParent.isValid() ? 0 : FRowCount;
}

int TKeyGridModel::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : static_cast<int>(KeyGridColumns().size());
}

QVariant TKeyGridModel::data(const QModelIndex& AIndex, int ARole) const
{
    // Both counts are checked, so a row the view knows but the registry no longer holds gives an
    // empty value.
    if (!AIndex.isValid() || AIndex.row() >= FRowCount || static_cast<std::size_t>(AIndex.row()) >= FRegistry.Count())
        return {};
    const auto column = static_cast<std::size_t>(AIndex.column());
    const TKeyGridColumn& info = KeyGridColumns().at(column);
    if (ARole == Qt::TextAlignmentRole && info.Kind == TKeyColumnKind::CheckBox)
        return QVariant::fromValue(Qt::Alignment((column == 0 ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter));
    // Only the display, check state and tooltip roles carry the cell's value, so the tooltip
    // repeats the displayed text.
    if (ARole != Qt::DisplayRole && ARole != Qt::CheckStateRole && ARole != Qt::ToolTipRole)
        return {};
    const TKeyCellValue value = KeyCellValue(FRegistry.Row(static_cast<std::size_t>(AIndex.row())), column);
    if (const auto* checked = std::get_if<bool>(&value))
        return ARole == Qt::CheckStateRole ? QVariant(*checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (ARole == Qt::CheckStateRole)
        return {};
    if (const auto* text = std::get_if<std::string>(&value))
        return QString::fromStdString(*text);
    // Any value that is neither a bool nor a string is read as a date and formatted by
    // KeyCellDateText.
    return QString::fromStdString(KeyCellDateText(std::get<TDateTime>(value)));
}

QVariant TKeyGridModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection < 0 || ASection >= columnCount())
        return {};
    return QString::fromStdString(KeyGridColumns()[static_cast<std::size_t>(ASection)].Caption);
}

Qt::ItemFlags TKeyGridModel::flags(const QModelIndex& AIndex) const
{
    // Nothing is edited in place: the key commands change the registry.
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

std::vector<TKeyRecord> TKeyGridModel::Rows() const
{
    std::vector<TKeyRecord> rows;
    // Reads the registry's own count, not FRowCount.
    for (std::size_t row = 0; row < FRegistry.Count(); ++row)
        rows.push_back(FRegistry.Row(row));
    return rows;
}

void TKeyGridModel::RowInserted(std::size_t ARow)
{
    const int row = static_cast<int>(ARow);
    // The begin call comes before the count changes, so views keep the old count until
    // endInsertRows.
    beginInsertRows({}, row, row);
    ++FRowCount;
    endInsertRows();
}

void TKeyGridModel::RowChanged(std::size_t ARow)
{
    const int row = static_cast<int>(ARow);
    // Repaints every column of the changed row.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TKeyGridModel::RowRemoved(std::size_t ARow)
{
    const int row = static_cast<int>(ARow);
    beginRemoveRows({}, row, row);
    --FRowCount;
    endRemoveRows();
}

void TKeyGridModel::CurrentRowChanged(std::optional<std::size_t> ARow)
{
    // No current row is sent as -1.
    emit CurrentRowMoved(ARow ? static_cast<int>(*ARow) : -1);
}

}  // namespace korvel::ui
