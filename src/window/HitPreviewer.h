#pragma once
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "search/SearchedFile.h"
#include "window/HitPreview.h"

class QTextEdit;

namespace trawlet::window {

// The preview of the current row without the window waiting for it, however far into how
// big a file the hit lies. The lines are read by the rules and the opening of
// readPaneLines, from the row's context start where the search found one (a hit far into a
// big file then shows at once); else what a read passes on the way (a line start every 64
// KiB or so) is kept per file, so that the next preview of a row of that file begins near
// its hit. A context start or a kept place is used only while the file still has the stamp
// it had when the search read it, the row's stamp: a file changed since is read from its
// start, and changedSinceSearch says so.
//
// The window's thread reads a preview itself while it costs little (about a MiB of the
// file); a longer read goes to the previewer's thread, the pane empty meanwhile, and its
// lines reach the pane when they arrive, unless a newer show() or clear() came first (the
// older read then ends at its next block). Threads: the window's thread calls every method
// and gets the signals; the previewer's thread only reads files and the kept places, which
// a lock of their own guards. Owned by the window; the pane must outlive it.
class HitPreviewer : public QObject {
    Q_OBJECT
public:
    explicit HitPreviewer(QTextEdit* pane, QObject* parent = nullptr);
    ~HitPreviewer() override;  // ends a read in progress and waits for the thread
    HitPreviewer(const HitPreviewer&) = delete;
    HitPreviewer& operator=(const HitPreviewer&) = delete;

    // The preview of 1-based line `line` of `file` (0: none), `searched` the file's stamp when
    // the search read it (none when unknown: nothing kept is trusted then, nothing is said).
    // `encoding` is the search's option as the preview reads the file (DecodedText).
    // `contextStart`, the row's (search::Hit::contextStart), is where line max(line - 3, 1)
    // of the raw file began when the search read it: trusted as `searched` is, for a read of
    // the raw bytes; 0 when unknown.
    void show(const std::string& file, std::int64_t line, std::optional<search::FileStamp> searched,
              search::FileEncoding encoding = search::FileEncoding::Bytes,
              std::uint64_t contextStart = 0);
    // An empty pane; a read in progress is dropped.
    void clear();
    // Whether the latest show()'s lines are still being read off the window's thread.
    bool pending() const { return m_pending; }

signals:
    // After every show() and clear(): whether the row's file has changed since the search.
    void changedSinceSearch(bool changed);
    // The latest show()'s lines have reached the pane from the previewer's thread.
    void arrived();

private:
    struct Job {
        std::string file;
        std::int64_t line = 0;
        std::optional<search::FileStamp> searched;
        std::uint64_t generation = 0;
        search::FileEncoding encoding = search::FileEncoding::Bytes;
        std::uint64_t contextStart = 0;
    };
    // Line starts passed in the files read last, each list for one stamp of its file.
    class KeptPlaces {
    public:
        // The latest kept line start at or before `line`; the file's start when none is.
        LineStart nearest(const std::string& file, const search::FileStamp& stamp,
                          std::int64_t line);
        void keep(const std::string& file, const search::FileStamp& stamp,
                  const std::vector<LineStart>& passed);

    private:
        struct Places {
            std::string file;
            search::FileStamp stamp;
            std::vector<LineStart> starts;  // by line
        };
        std::mutex m_mutex;
        std::list<Places> m_files;  // the most recently used first
    };

    // Reads the job's lines, within `limits`, beginning where a kept place allows.
    PreviewRead read(const Job& job, PreviewLimits limits, bool* changed);
    void work();

    QTextEdit* m_pane;
    KeptPlaces m_places;
    std::atomic<std::uint64_t> m_generation{0};
    bool m_pending = false;
    std::mutex m_mutex;  // guards m_job and m_quit
    std::condition_variable m_wake;
    std::optional<Job> m_job;
    bool m_quit = false;
    std::thread m_thread;
};

}  // namespace trawlet::window
