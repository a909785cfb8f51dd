#pragma once
#include <QSplitter>

// The drag bar between two side-by-side panes. Dragging gives neither pane less than
// MinSize pixels, except that the right pane snaps shut when dragged to MinSize or less,
// and opens again when dragged back out. When the splitter itself is resized the right
// pane keeps its width and the left one takes the difference.
class TsSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit TsSplitter(QWidget* parent = nullptr);

    int MinSize = 30;

    // Moves the drag bar so that the left pane is `x` pixels wide, neither pane below
    // MinSize, the right one shut at MinSize or less; the handle calls it while it is dragged.
    void dragTo(int x);

protected:
    QSplitterHandle* createHandle() override;
};
