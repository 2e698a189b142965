/*
 * Draws each cell that has a check state as a lone indicator over the usual item background, and
 * refuses every editor event so that the model's values never change from the grid.
 */
#include "ui/CheckBoxDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace korvel::ui {

void TCheckBoxDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const
{
    const QVariant state = AIndex.data(Qt::CheckStateRole);
    // Cells with no check state, such as text and date cells, are painted the default way.
    if (!state.isValid()) {
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        return;
    }
    QStyleOptionViewItem background = AOption;
    initStyleOption(&background, AIndex);
    // The background is drawn without the built-in indicator and without text, so selection and
    // fill still show and the box is not drawn twice.
    background.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    background.text.clear();
    QStyle* style = AOption.widget ? AOption.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, APainter, AOption.widget);

    QStyleOptionButton box;
    const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth), style->pixelMetric(QStyle::PM_IndicatorHeight));
    const auto alignment = AIndex.data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    const QRect area = AOption.rect.adjusted(3, 0, -3, 0);
    // The box goes where the model's text alignment puts it, inside 3 pixels of margin on each
    // side; when the model gives no alignment it is centred.
    box.rect = QStyle::alignedRect(AOption.direction, alignment ? alignment : Qt::AlignCenter, size, area);
    box.state =
        QStyle::State_Enabled | (state.value<Qt::CheckState>() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    // A disabled item gets a disabled box.
    if (!(AOption.state & QStyle::State_Enabled))
        box.state &= ~QStyle::State_Enabled;
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, APainter, AOption.widget);
}

bool TCheckBoxDelegate::editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&)
{
    // Returning false for every event means that neither clicks nor key presses can toggle the
    // check state.
    return false;
}

}  // namespace korvel::ui
