/*
 * Hidden rows are dropped and the rest sorted by top edge, since findChildren() does not promise
 * screen order.
 */
#include "support/ShownRows.h"

#include "views/FileGroupRow.h"

#include <algorithm>

QList<FileGroupRow*> shownGroupRows(const QWidget& root) {
    QList<FileGroupRow*> rows;
    // isVisibleTo() can hold even while `root` itself is hidden.
    for (FileGroupRow* row : root.findChildren<FileGroupRow*>())
        if (row->isVisibleTo(&root))
            rows.append(row);
    std::sort(rows.begin(), rows.end(),
              [](auto* a, auto* b) { return a->geometry().top() < b->geometry().top(); });
    return rows;
}
