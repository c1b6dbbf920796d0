#include "gui/job_list_view.h"

#include "core/joblist/folder_import.h"
#include "core/joblist/job_list_model.h"
#include "gui/cursor_file.h"
#include "gui/job_mark_icons.h"
#include "gui/pointer_values.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>

namespace pelvorin {

JobListView::JobListView(JobListModel &model, QWidget *parent) : QTreeView(parent), m_model(model)
{
    setModel(&m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMouseTracking(true);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    setItemDelegate(new JobMarkDelegate(this));
}

void JobListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    // The keyboard reaches a mark's story as the pointer does: as the item's tooltip.
    const QString note = current.data(Qt::ToolTipRole).toString();
    if (!hasFocus() || note.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    const QRect item = visualRect(current);
    QToolTip::showText(viewport()->mapToGlobal(item.bottomLeft()), note, viewport(), item);
}

void JobListView::removeSelectedJob()
{
    if (isBusy() || m_model.count() == 0)
        return;
    const QModelIndexList selected = selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    m_model.removeAt(selected.front().row() + 1);
}

void JobListView::itemClicked(const QModelIndex &index)
{
    // The image is read anew at every click, so a replaced file takes effect at once.
    if (const auto cursor = LoadCursorFile(m_dragIconPath))
        viewport()->setCursor(*cursor);
    else
        viewport()->setCursor(Qt::ClosedHandCursor);
    m_listPointer = PointerValue::Hand;
    m_dragItem = QPersistentModelIndex(index.siblingAtColumn(0));
}

void JobListView::mousePressEvent(QMouseEvent *event)
{
    m_listButtonDown = true;
    QTreeView::mousePressEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        itemClicked(index);
}

void JobListView::mouseMoveEvent(QMouseEvent *event)
{
    if (!isBusy() && m_resetWindowPointer)
        m_resetWindowPointer();
    if (!m_listButtonDown) {
        QTreeView::mouseMoveEvent(event);
        return;
    }
    const QPoint position = event->position().toPoint();
    const QModelIndex hover = indexAt(position).siblingAtColumn(0);
    if (!hover.isValid() || !m_dragItem.isValid())
        return;
    const int dragRow = m_dragItem.row();
    if (m_model.textAt(hover.row() + 1) == m_model.textAt(dragRow + 1))
        return;
    m_model.exchange(dragRow + 1, hover.row() + 1);
    setCurrentIndex(hover);
    m_dragItem = QPersistentModelIndex(hover);
    scrollNeighbourIntoView(hover);
}

void JobListView::scrollNeighbourIntoView(const QModelIndex &hover)
{
    // On the first or last fully visible row, bring the next row into view so
    // that the carried path can travel past the edge of the list.
    const QRect row = visualRect(hover);
    if (row.top() - row.height() < 0 && hover.row() > 0)
        scrollTo(hover.siblingAtRow(hover.row() - 1));
    else if (row.bottom() + row.height() >= viewport()->height() && hover.row() + 1 < m_model.count())
        scrollTo(hover.siblingAtRow(hover.row() + 1));
}

void JobListView::mouseReleaseEvent(QMouseEvent *event)
{
    m_listButtonDown = false;
    viewport()->setCursor(Qt::ArrowCursor);
    m_listPointer = PointerValue::Arrow;
    QTreeView::mouseReleaseEvent(event);
}

void JobListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    removeSelectedJob();
}

namespace {

// Only a list of local files can be dropped; anything else shows the no-drop pointer.
bool CarriesLocalFiles(const QMimeData *data)
{
    return data && data->hasUrls() && !LocalPathsFromUrls(data->urls()).isEmpty();
}

} // namespace

namespace {

// The list only notes the dropped paths: the source keeps its files, so the
// drop is always a copy, never a move, whatever the source proposes.
bool AcceptAsCopy(QDropEvent *event)
{
    if (!CarriesLocalFiles(event->mimeData()) || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

} // namespace

void JobListView::dragEnterEvent(QDragEnterEvent *event)
{
    AcceptAsCopy(event);
}

void JobListView::dragMoveEvent(QDragMoveEvent *event)
{
    AcceptAsCopy(event);
}

void JobListView::dropEvent(QDropEvent *event)
{
    if (!AcceptAsCopy(event))
        return;
    m_pendingDrops.push_back(LocalPathsFromUrls(event->mimeData()->urls()));
    // Scanning a dropped folder can take long; the drag source is let go first.
    QMetaObject::invokeMethod(this, &JobListView::handlePendingDrops, Qt::QueuedConnection);
}

void JobListView::handlePendingDrops()
{
    // A drop that arrives while an earlier one scans (the scan serves the
    // window) waits for it, so each drop's items stay together and in order.
    if (m_handlingDrops)
        return;
    m_handlingDrops = true;
    while (!m_pendingDrops.empty()) {
        const QStringList paths = std::move(m_pendingDrops.front());
        m_pendingDrops.pop_front();
        if (m_dropHandler)
            m_dropHandler(paths);
    }
    m_handlingDrops = false;
}

void JobListView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        event->accept();
        removeSelectedJob();
        return;
    }
    QTreeView::keyPressEvent(event);
}

} // namespace pelvorin
