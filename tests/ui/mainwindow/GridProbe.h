#pragma once

// Reading the process grid as the user sees it.

#include "data/DModule.h"
#include "platform/db/MSQuery.h"
#include "platform/grid/DBGridEh.h"
#include "ui/MainForm.h"
#include "ui/ProcessViewFrame.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <map>

namespace mainwindow_test {

inline grid::TDBGridEh *processGrid()
{
    return MainFRM->ProcessViewFRA1->ProcessGrid;
}

// The row of the process list that holds spid, -1 when none.
inline int rowOfSpid(int spid)
{
    db::TDataSet *list = DM->ProcessQuery;
    const int spidField = list->FindFieldIndex(QStringLiteral("spid"));
    for (int row = 0; row < list->RecordCount(); ++row)
        if (list->ValueAt(row, spidField).toInt() == spid)
            return row;
    return -1;
}

// The colour that covers most of a cell: its background, whatever text is drawn on it.
inline QColor cellBackground(const QImage &image, const QRect &cell)
{
    std::map<QRgb, int> counts;
    for (int y = cell.top() + 1; y < cell.bottom(); ++y)
        for (int x = cell.left() + 1; x < cell.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (const auto &[rgb, n] : counts)
        if (n > most) {
            most = n;
            best = rgb;
        }
    return QColor::fromRgb(best);
}

// The darkest colour inside a cell, without its edges: the colour of its text where the text is dark.
inline QRgb darkestPixel(const QImage &image, const QRect &cell)
{
    QRgb darkest = 0xffffffffu;
    for (int y = cell.top() + 1; y < cell.bottom(); ++y)
        for (int x = cell.left() + 1; x < cell.right(); ++x)
            if (qGray(image.pixel(x, y)) < qGray(darkest))
                darkest = image.pixel(x, y);
    return darkest;
}

} // namespace mainwindow_test
