#pragma once

// Paints a check-box cell as a bare check mark placed by the cell's alignment (the grid's "Активний"
// column is right-aligned, the others centred). The box is shown only: clicks change nothing.

#include <QStyledItemDelegate>

namespace korvel::ui {

class TCheckBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
    bool editorEvent(QEvent* AEvent, QAbstractItemModel* AModel, const QStyleOptionViewItem& AOption,
                     const QModelIndex& AIndex) override;
};

}  // namespace korvel::ui
