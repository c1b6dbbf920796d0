#pragma once

#include <QPersistentModelIndex>
#include <QTreeView>

#include <deque>
#include <functional>

namespace pelvorin {

class JobListModel;

// The job list on screen: one column of paths, single selection, no editing or
// sorting. Delete and double-click remove the selected item unless the window is
// busy; pressing on an item and moving over others carries its path along.
class JobListView : public QTreeView {
    Q_OBJECT
public:
    JobListView(JobListModel &model, QWidget *parent = nullptr);

    JobListModel &jobs() { return m_model; }

    // How the view learns that the window is busy, and how it resets the
    // window's pointer when the pointer moves over the list.
    void setBusyCheck(std::function<bool()> isBusy) { m_isBusy = std::move(isBusy); }
    void setWindowPointerReset(std::function<void()> reset) { m_resetWindowPointer = std::move(reset); }
    void setDragIconPath(const QString &path) { m_dragIconPath = path; }
    // Receives the local paths of a drop, after the drop event has returned.
    void setDropHandler(std::function<void(const QStringList &)> handler)
    {
        m_dropHandler = std::move(handler);
    }

    // Removes the selected item unless the window is busy or nothing is selected.
    void removeSelectedJob();

    bool listButtonDown() const { return m_listButtonDown; }
    int dragPosition() const { return m_dragItem.isValid() ? m_dragItem.row() + 1 : 0; }
    // 0 default, 1 standard arrow, 99 the drag pointer.
    int listPointer() const { return m_listPointer; }

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool isBusy() const { return m_isBusy && m_isBusy(); }
    void itemClicked(const QModelIndex &index);
    void scrollNeighbourIntoView(const QModelIndex &hover);
    void handlePendingDrops();

    JobListModel &m_model;
    std::function<bool()> m_isBusy;
    std::function<void()> m_resetWindowPointer;
    QString m_dragIconPath;
    std::function<void(const QStringList &)> m_dropHandler;
    std::deque<QStringList> m_pendingDrops; // in the order they came
    bool m_handlingDrops = false;
    bool m_listButtonDown = false;
    QPersistentModelIndex m_dragItem;
    int m_listPointer = 0;
};

} // namespace pelvorin
