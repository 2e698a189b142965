#pragma once

// The key registry as a read-only table for Qt views: the grid's columns, captions and check boxes.
// It follows the registry through its observer and keeps its own row count, so that views are told
// of a row before they are asked about it.

#include "app/KeyRegistry.h"

#include <QAbstractTableModel>

namespace korvel::ui {

class TKeyGridModel : public QAbstractTableModel, public IKeyRegistryObserver {
    Q_OBJECT

public:
    explicit TKeyGridModel(TKeyRegistry& ARegistry, QObject* AParent = nullptr);
    ~TKeyGridModel() override;

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

    // Every row as the registry reads it, for the export.
    std::vector<TKeyRecord> Rows() const;

    void RowInserted(std::size_t ARow) override;
    void RowChanged(std::size_t ARow) override;
    void RowRemoved(std::size_t ARow) override;
    void CurrentRowChanged(std::optional<std::size_t> ARow) override;

signals:
    // The registry's current row moved (-1: none).
    void CurrentRowMoved(int ARow);

private:
    TKeyRegistry& FRegistry;
    int FRowCount = 0;
};

}  // namespace korvel::ui
