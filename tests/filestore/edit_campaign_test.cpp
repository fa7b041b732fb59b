// Every edit of the list and array types and of ebase, and the copy
// engine's commits, failed at each of their storage calls in turn. An edit
// runs once to count its calls (open, close, read, write, lseek, stat,
// fstat, statfs, chmod, fsync, link, rename, unlink, mkdir, rmdir,
// ftruncate, sendfile and the UDF block cut on the disk; a call the disk
// model cannot fail yet is still counted, and its run still judged), then
// once per call k in each way a disk fails:
//   eio      the k-th call fails with EIO;
//   eio+     every call from the k-th on fails with EIO (a disk gone bad);
//   erofs+   every call from the k-th on fails with EROFS (a read-only
//            remount);
//   power    the power goes as the k-th call would run (a child process
//            ended by the storage model), and also once the edit
//            returned: only what was synced survives, with every variant
//            of what was not synced lost (all of it, the data, the names,
//            each effect alone: tests/common/store_calls.h); the next open
//            runs in this process;
//   cut      the process ends as the k-th call would run: the power cut at
//            k with nothing lost;
// and where the edit links, eio, erofs+, power and cut again with every
// link refused (a file system without hard links). A cut where the disk
// holds what it held at the cut before (the call between only read)
// leaves the same disk: the child runs once per distinct disk, which the
// table counts. A power cut where the disk holds what it held at the power
// cut before and nothing was synced since loses what that one lost: it
// runs once per distinct state (the table counts points and cuts), which
// keeps the power cut at every call of every row within the time a
// sample would take (no row samples it). After
// each run the next open of each array recording runs first (it finishes
// what a move of parts left recorded); then a failure is reported (a cut
// has no result), unless the edit went on another way to every
// recording's after; each recording involved holds, as its listing finds
// it (its parts laid end to end, judged by cmp against copies made first;
// for a database the values of its keys), its bytes from before the edit
// or those the edit makes (after a power cut once the edit returned: those
// the edit makes); a recording that gives bytes away keeps its old ones
// unless every recording shows the edit; a listing names only parts that
// exist; the next open of each recording succeeds; nothing beside them is
// removed; an edit that answers 0 (or a power cut once it returned) leaves
// no older part behind an array recording (beside its plain file, past its
// last part, set aside) for a later recording to take up. The table of
// outcomes per edit and kind is printed (result and a letter per
// recording: B before, A after, = unchanged, P the first parts a delete
// kept, L the edit's bytes with older parts left behind, X neither), and
// every run that is not whole, with the variant of a power cut. Parts of
// 64 KiB; each run starts from a copy of the edit's disk made once. The
// general IFO's cut and copy are shown to make no storage call.
#include <dirent.h>
#include <sys/sem.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "filestore/GeneralIFO.h"
#include "filestore/fastcopy.h"
#include "filestore/gfile.h"
#include "filestore/src/ebase.h"
#include "list_fixture.h"
#include "tests/common/open_descriptors.h"
#include "tests/common/store_calls.h"

namespace edit_campaign_test {

namespace {

using sim::StoreCall;

constexpr int64_t S = 65536;  // a part

const std::vector<StoreCall> kCounted = {
    StoreCall::Open,   StoreCall::Close,  StoreCall::Read,   StoreCall::Write,  StoreCall::Lseek,
    StoreCall::Stat,   StoreCall::Fstat,  StoreCall::Statfs, StoreCall::Chmod,  StoreCall::Fsync,
    StoreCall::Link,   StoreCall::Rename, StoreCall::Unlink, StoreCall::Mkdir,  StoreCall::Rmdir,
    StoreCall::Ftruncate, StoreCall::Sendfile, StoreCall::Ioctl,
};

// The ways a disk fails (store_calls: Once, From, Cut, Power).
using store_calls::Mode;
struct Kind {
    const char* name;
    Mode mode;
    int error;
    bool no_links;
};
const Kind kKinds[] = {
    {"eio", Mode::Once, EIO, false},
    {"eio+", Mode::From, EIO, false},
    {"erofs+", Mode::From, EROFS, false},
    {"power", Mode::Power, 0, false},
    {"cut", Mode::Cut, 0, false},
    {"nolink eio", Mode::Once, EIO, true},
    {"nolink erofs+", Mode::From, EROFS, true},
    {"nolink power", Mode::Power, 0, true},
    {"nolink cut", Mode::Cut, 0, true},
};

enum class Type { List, Array, Ebase, Plain };

struct Involved {
    std::string name;  // the recording's path without extension (a plain file: its path)
    Type type;
    bool donor;  // gives bytes away: keeps its old ones unless all show the edit
};

using Contents = std::map<std::string, std::optional<std::string>>;  // name -> bytes, or none

class Campaign : public ListTest {
public:
    using StoreTest::put_file;

    // ---- recordings by hand ---------------------------------------------------------

    // A list recording of `parts` parts of S bytes, the last one `last`.
    std::string list(const std::string& rec, int parts, int64_t last, uint64_t seed)
    {
        make_dir(rec);
        std::string all;
        for (int k = 0; k < parts; ++k) {
            const std::string d = noise(size_t(k == parts - 1 ? last : S), seed + uint64_t(k));
            put_file(part(rec, k), d);
            all += d;
        }
        put_meta(rec, parts_of(rec, parts));
        return all;
    }

    static std::string array_part(const std::string& name, int k)
    {
        return StoreTest::part(name, k);
    }

    std::string array(const std::string& name, int parts, uint64_t seed)
    {
        std::string all;
        for (int k = 0; k < parts; ++k) {
            const std::string d = noise(size_t(S - 2048 * k), seed + uint64_t(k));
            put_file(array_part(name, k), d);
            all += d;
        }
        return all;
    }

    // ---- the failing window -----------------------------------------------------------

    // Runs the edit with the counted rule of this run armed (nothing fails
    // in the counting run; the calls are recorded in their order).
    int failing(const std::function<int()>& edit)
    {
        storage().set_counted_fault(store_calls::counted_rule(mode_, at_, kCounted, prefix_, nullptr, error_));
        window_ = true;
        int r = 0;
        console([&] { r = edit(); });
        window_ = false;
        calls_ = storage().counted_calls();
        storage().set_counted_fault({});
        return r;
    }

    // A copy engine made in a cut child gives its semaphore set to this
    // process, which removes it.
    void report_semaphores(const CFastCopy& engine) const
    {
        const int semid = engine.SemaphoreSet();
        if (report_fd_ >= 0 && ::write(report_fd_, &semid, sizeof semid) != ssize_t(sizeof semid))
            _exit(3);
    }

    // ---- what a listing finds ------------------------------------------------------------

    struct Found {
        bool listed = false;        // a listing exists
        bool valid = true;          // it passes the check and names only parts that exist
        std::vector<std::string> parts;  // existing listed parts, in order
        int64_t size = 0;
        std::string bytes;  // what they hold
    };

    // ---- databases ---------------------------------------------------------------------

    // The keys a database of the campaign may hold.
    static std::string key(uint32_t k) { return ebase_datum(k, 0); }
    static constexpr uint32_t kKeys = 4;

    // A datum of `words` 4-byte words after its length, the first `first`.
    static std::string ebase_datum(uint32_t first, uint32_t words)
    {
        std::string d(4 * (words + 2), '\0');
        const uint32_t n = uint32_t(d.size());
        memcpy(&d[0], &n, 4);
        memcpy(&d[4], &first, 4);
        for (uint32_t w = 0; w < words; ++w)
            memcpy(&d[8 + 4 * w], &w, 4);
        return d;
    }

    // A database holding keys 1..kKeys-1, key k with a value of 8 k words.
    std::string database(const std::string& path)
    {
        int rc = -99;
        console([&] { rc = EbDatabase::Create(path.c_str()); });
        EXPECT_EQ(rc, 0) << path;
        EbDatabase db;
        console([&] {
            EXPECT_EQ(db.Open(path.c_str()), 0);
            for (uint32_t k = 1; k < kKeys; ++k) {
                EXPECT_EQ(db.AddKey(key(k).data(), nullptr), 0);
                EXPECT_EQ(db.SetValue(key(k).data(), ebase_datum(k, 8 * k).data(), nullptr), 0);
            }
            EXPECT_EQ(db.Close(), 0);
        });
        bool opened = false;
        return values(path, &opened);
    }

    // The values of keys 0..kKeys-1 in the database at `path`, one after the
    // other, "-" for a key it lacks; `opened` when it opens.
    static std::string values(const std::string& path, bool* opened)
    {
        EbDatabase db;
        std::string out;
        console([&] {
            *opened = db.Open(path.c_str()) == 0;
            for (uint32_t k = 0; *opened && k < kKeys; ++k) {
                void* v = nullptr;
                int error = 0;
                out += db.GetValue(key(k).data(), &v, &error) == 0
                           ? "+" + std::string(static_cast<const char*>(v), ebDatumLength(v))
                           : "-";
            }
            if (*opened)
                *opened = db.Close() == 0;
        });
        return out;
    }

    // The values with key k's replaced ("-": none).
    static std::string with_value(const std::string& values, uint32_t k, const std::string& value)
    {
        std::vector<std::string> each;
        for (size_t at = 0; at < values.size();) {
            size_t n = 1;
            if (values[at] == '+') {
                uint32_t len = 0;
                memcpy(&len, values.data() + at + 1, 4);
                n += len;
            }
            each.push_back(values.substr(at, n));
            at += n;
        }
        each.at(k) = value == "-" ? value : "+" + value;
        std::string out;
        for (const std::string& e : each)
            out += e;
        return out;
    }

    Found found(const Involved& r) const
    {
        Found out;
        if (r.type == Type::List) {
            const std::string meta = get_file(r.name + ".meta");
            if (!exists(r.name + ".meta"))
                return out;
            out.listed = true;
            uint32_t count = 0;
            if (meta.size() >= 20)
                memcpy(&count, meta.data() + 16, 4);
            // A listing of no parts (a writer's, cut before its close) finds none.
            out.valid = meta.compare(0, 11, "VLMMetaData") == 0 && count <= 9999 &&
                        meta.size() >= (count == 0 ? 20 : (count + 1) * 1024);
            for (const std::string& p : records(r.name)) {
                if (!exists(p)) {
                    out.valid = false;  // a listed part that is not there
                    continue;
                }
                out.parts.push_back(p);
                out.size += size_of(p);
                out.bytes += get_file(p);
            }
            return out;
        }
        if (r.type == Type::Ebase || r.type == Type::Plain) {
            if (!exists(r.name))
                return out;
            out.listed = true;
            out.parts.push_back(r.name);
            if (r.type == Type::Ebase) {
                out.bytes = values(r.name, &out.valid);
            } else {
                out.bytes = get_file(r.name);
                out.size = int64_t(out.bytes.size());
            }
            return out;
        }
        const std::string plain = r.name + ".ts";
        if (exists(plain)) {
            out.listed = true;
            out.parts.push_back(plain);
            out.size = size_of(plain);
            out.bytes = get_file(plain);
            return out;
        }
        for (int k = 0; k < 100 && exists(array_part(r.name, k)); ++k) {
            out.listed = true;
            out.parts.push_back(array_part(r.name, k));
            out.size += size_of(array_part(r.name, k));
            out.bytes += get_file(array_part(r.name, k));
        }
        return out;
    }

    // A reference file of a recording's bytes ("" for none).
    std::string reference(const std::string& rec, const char* when, const std::optional<std::string>& bytes)
    {
        const std::string path = "/ref" + rec + "." + when;
        std::filesystem::create_directories(std::filesystem::path(host(path)).parent_path());
        put_file(path, bytes.value_or(std::string()));
        return path;
    }

    // cmp's verdict on two board files: true when they are equal.
    bool cmp_equal(const std::string& a, const std::string& b) const
    {
        return store_calls::cmp_same(host(a), host(b));
    }

    // Per recording 'B' (as before), 'A' (as after), '=' (as before, which
    // the edit keeps) or 'X' (neither; 'P' in the table for the first parts
    // a delete kept): what its listing finds, judged by cmp against the
    // reference its bytes name. cmp judges each content found once per
    // recording and letter.
    std::string judge(const std::vector<Involved>& recs, const std::vector<Found>& seen)
    {
        std::string letters;
        for (size_t i = 0; i < recs.size(); ++i) {
            const std::string& bytes = seen[i].bytes;
            // An absent recording is matched only by none, or a listing
            // that finds nothing; a listing must pass the check.
            const bool none = !seen[i].listed || seen[i].parts.empty();
            auto matches = [&](const std::optional<std::string>& want) {
                return want.has_value() ? !none && seen[i].valid && bytes == *want : none && seen[i].valid;
            };
            char l = matches(before_[i]) ? (before_[i] == after_[i] ? '=' : 'B') : matches(after_[i]) ? 'A' : 'X';
            if (l != 'X' && !none) {
                const auto key = std::make_tuple(i, l, bytes);
                auto it = judged_.find(key);
                if (it == judged_.end()) {
                    const std::string found_copy = "/ref/found";
                    put_file(found_copy, bytes);
                    it = judged_.emplace(key, cmp_equal(found_copy, l == 'A' ? after_ref_[i] : before_ref_[i])).first;
                }
                if (!it->second)
                    l = 'X';
            }
            letters += l;
        }
        return letters;
    }

    // The next open of a listed recording succeeds and sizes what its
    // listing finds.
    void expect_opens(const Involved& r, const Found& f)
    {
        if (!f.listed || f.parts.empty() || r.type == Type::Plain)
            return;
        if (r.type == Type::Ebase) {
            EXPECT_TRUE(f.valid) << r.name << " does not open";
            return;
        }
        const std::string path = r.name + ".ts";
        if (r.type == Type::List) {
            gflist_file* g = open_r(path);
            ASSERT_NE(g, nullptr) << path;
            EXPECT_EQ(gf_list_getsize(g), f.size) << path;
            close(g);
        } else {
            gfarray_file* g = nullptr;
            console([&] { g = GFArrayOpen(path.c_str(), O_RDONLY); });
            ASSERT_NE(g, nullptr) << path;
            EXPECT_EQ(gf_array_getsize(g), f.size) << path;
            console([&] { GFArrayClose(g); });
        }
    }

    // ---- the disk of an edit ------------------------------------------------------------

    struct Edit {
        const char* what;
        bool links;  // also with links refused
        std::vector<Involved> recordings;
        std::function<Contents(Campaign&)> setup;  // makes them; their bytes before
        std::function<Contents(const Contents&)> after;
        std::function<int(Campaign&)> run;  // opens, the edit inside failing(), closes
        bool prefix_on_failure = false;  // a failed delete may keep the first parts, as a cancel does
        std::string prefix = "/mnt";     // where the calls are counted and failed
        std::vector<Mode> modes = {Mode::Once, Mode::From, Mode::Cut, Mode::Power};
    };

    static void rules()
    {
        set_fs("/mnt/hdd", sim::kFsTypeExt);
        set_fs("/mnt/udf", sim::kFsTypeUdf);
    }

    // The files beside the recordings: a note and a recording that shares
    // a part with the first recording of the edit by hard link.
    void neighbours(const Involved& first)
    {
        put_file("/mnt/hdd/note.txt", "keep me");
        make_dir("/mnt/hdd/other");
        const std::string shared = first.type == Type::List    ? part(first.name, 1)
                                   : first.type == Type::Array ? array_part(first.name, 1)
                                                               : std::string();
        std::vector<std::string> paths = {part("/mnt/hdd/other", 0)};
        put_file(paths[0], noise(4096, 99));
        if (!shared.empty() && exists(shared)) {
            ASSERT_EQ(::link(host(shared).c_str(), host(part("/mnt/hdd/other", 1)).c_str()), 0);
            paths.push_back(part("/mnt/hdd/other", 1));
        }
        put_meta("/mnt/hdd/other", paths);
    }

    // The regular files of a host tree, by path below it.
    static std::vector<std::string> files_of(const std::string& root)
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec))
                out.push_back(it->path().string().substr(root.size()));
        return out;
    }

    // A copy of a host tree in which files that share their data by hard
    // link still do.
    static void copy_tree(const std::string& from, const std::string& to)
    {
        std::error_code ec;
        std::filesystem::remove_all(to, ec);
        std::map<std::pair<dev_t, ino_t>, std::string> seen;
        for (auto it = std::filesystem::recursive_directory_iterator(from);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            const std::string rel = it->path().string().substr(from.size());
            if (it->is_directory()) {
                std::filesystem::create_directories(to + rel);
                continue;
            }
            struct stat st;
            ASSERT_EQ(::stat(it->path().c_str(), &st), 0);
            std::filesystem::create_directories(std::filesystem::path(to + rel).parent_path());
            auto [known, fresh] = seen.emplace(std::make_pair(st.st_dev, st.st_ino), to + rel);
            if (fresh)
                std::filesystem::copy_file(it->path(), to + rel);
            else
                ASSERT_EQ(::link(known->second.c_str(), (to + rel).c_str()), 0);
            ::chmod((to + rel).c_str(), st.st_mode & 07777);
        }
    }

    // Makes the edit's disk once: its recordings and their neighbours,
    // kept as a template, and the references of their bytes.
    std::vector<Involved> prepare(const Edit& e)
    {
        std::error_code ec;
        for (const char* d : {"/mnt", "/ref", "/tpl"})
            std::filesystem::remove_all(host(d), ec);
        make_dir("/mnt/hdd");
        make_dir("/mnt/udf");
        make_dir("/mnt/src");
        rules();
        Contents before = e.setup(*this);
        const Contents after = e.after(before);
        std::vector<Involved> recs = e.recordings;
        neighbours(recs[0]);
        const Involved other = {"/mnt/hdd/other", Type::List, false};
        recs.push_back(other);
        const std::string other_bytes = get_file(part(other.name, 0)) +
                                        (exists(part(other.name, 1)) ? get_file(part(other.name, 1)) : "");
        before_.clear();
        after_.clear();
        before_ref_.clear();
        after_ref_.clear();
        judged_.clear();
        as_cut_.clear();
        for (const Involved& r : recs) {
            const bool is_other = r.name == other.name;
            before_.push_back(is_other ? std::optional<std::string>(other_bytes) : before.at(r.name));
            after_.push_back(is_other ? std::optional<std::string>(other_bytes) : after.at(r.name));
            before_ref_.push_back(reference(r.name, "before", before_.back()));
            after_ref_.push_back(reference(r.name, "after", after_.back()));
        }
        copy_tree(host("/mnt"), host("/tpl"));
        // What must stay: every file that belongs to none of the recordings.
        beside_.clear();
        for (const std::string& rel : files_of(host("/tpl"))) {
            const std::string f = "/mnt" + rel;
            bool theirs = false;
            for (const Involved& r : recs) {
                theirs = theirs || f == r.name;
                for (const char* tail : {"/", ".", "_R"})
                    theirs = theirs || f.rfind(r.name + tail, 0) == 0;
            }
            if (!theirs)
                beside_.push_back(f);
        }
        storage().reset();
        rules();
        return recs;
    }

    // ---- one run --------------------------------------------------------------------

    struct Outcome {
        int result;  // a cut: none
        std::string states;
        bool ok;
    };

    // What the disk holds: every name under /mnt, what it is and what a
    // file holds (by a hash of its bytes).
    size_t disk_print() const
    {
        std::string all;
        const std::string root = host("/mnt");
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            all += it->path().string().substr(root.size());
            if (it->is_regular_file(ec)) {
                const std::string bytes = get_file("/mnt" + it->path().string().substr(root.size()));
                all += ":" + std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>()(bytes));
            }
            all += "\n";
        }
        return std::hash<std::string>()(all);
    }

    // The edit on the template's disk, failing as `kind` says at call k (0:
    // none, recording the calls in `order` and what the disk holds before
    // each in `prints`; a power cut at k past the last call: `end`, once the
    // edit returned). Its outcome, checked.
    Outcome run_once(const Edit& e, const std::vector<Involved>& recs, const Kind& kind, int k,
                     std::vector<std::pair<StoreCall, std::string>>* order = nullptr,
                     std::vector<size_t>* prints = nullptr, bool end = false)
    {
        copy_tree(host("/tpl"), host("/mnt"));
        rules();
        if (kind.no_links)
            storage().add_fault({StoreCall::Link, "/mnt", EPERM, 0, 1, -1});
        std::vector<std::pair<StoreCall, std::string>> calls;
        std::mutex calls_lock;
        storage().set_observer([&](StoreCall c, const std::string& path) {
            if (window_ && std::find(kCounted.begin(), kCounted.end(), c) != kCounted.end() &&
                path.compare(0, prefix_.size(), prefix_) == 0) {
                std::lock_guard<std::mutex> g(calls_lock);
                calls.push_back({c, path});
                if (prints != nullptr)
                    prints->push_back(disk_print());
            }
        });
        prefix_ = e.prefix;
        at_ = k;
        mode_ = k == 0 ? Mode::Once : kind.mode;
        error_ = kind.error;
        // A cut or a power cut ends the edit in a child process.
        const bool cut = k > 0 && (kind.mode == Mode::Cut || kind.mode == Mode::Power);
        int result = 0;
        if (cut) {
            int fds[2];
            EXPECT_EQ(pipe(fds), 0);
            auto child = [&] {
                uncaptured() = true;
                ::close(fds[0]);
                report_fd_ = fds[1];
                e.run(*this);
            };
            int status = sim::kStorageCrashStatus;
            if (kind.mode == Mode::Power)
                store_calls::run_in(Mode::Power, k, child, std::string(e.what) + " " + kind.name);
            else
                status = wait_child(start_child(child));
            ::close(fds[1]);
            int semid = -1;
            while (::read(fds[0], &semid, sizeof semid) == ssize_t(sizeof semid))
                semctl(semid, 0, IPC_RMID);
            ::close(fds[0]);
            EXPECT_EQ(status, sim::kStorageCrashStatus) << e.what << " " << kind.name << " cut at " << k;
        } else {
            // Every path of the edit closes what it opened.
            const auto fds = open_descriptor_targets();
            silenced([&] { result = e.run(*this); });
            EXPECT_EQ(left_open(fds, open_descriptor_targets()), "") << e.what << " " << kind.name << " at " << k;
        }
        storage().set_observer(nullptr);
        if (order != nullptr)
            *order = calls;
        return outcome(e, recs, kind, k, cut, result, end);
    }

    // What a run of the edit left (failing as `kind` says at call k; `cut`
    // when it ended in a child, `end` a power cut once it returned; else
    // its result), judged after the next opens.
    Outcome outcome(const Edit& e, const std::vector<Involved>& recs, const Kind& kind, int k, bool cut, int result,
                    bool end)
    {
        storage().reset();
        rules();
        std::vector<Found> seen;
        silenced([&] {
            for (const Involved& r : recs)
                next_open(r);
            for (const Involved& r : recs)
                seen.push_back(found(r));
        });
        Outcome o{result, judge(recs, seen), true};
        // A power cut after the edit returned finds what the edit claimed
        // (it succeeds without a failure).
        const bool claimed = cut ? end : result == 0;
        // Success is never claimed with older parts left behind.
        for (size_t i = 0; claimed && i < recs.size(); ++i)
            if (o.states[i] != 'X' && !left_behind(recs[i], seen[i]).empty())
                o.states[i] = 'L';
        const bool all_after = o.states.find_first_not_of("A=") == std::string::npos;
        bool whole = o.states.size() == recs.size() && o.states.find('X') == std::string::npos;
        for (size_t i = 0; whole && i < recs.size(); ++i)
            if (recs[i].donor && o.states[i] == 'A' && !all_after)
                whole = false;  // bytes given away while the receiver does not show them
        if (!whole && e.prefix_on_failure && k > 0 && !claimed && kept_prefix(recs, seen)) {
            whole = true;
            for (size_t i = 0; i < recs.size(); ++i)
                if (recs[i].donor && o.states[i] == 'X')
                    o.states[i] = 'P';  // the first parts kept
        }
        // A failed call is reported, unless the edit went on another way
        // (an open made again without direct I/O, a read the stream layer
        // made again) to every recording's after: success is never claimed
        // for less.
        const bool reported = cut || result != 0 || all_after;
        o.ok = whole && (k == 0 ? result == 0 && all_after : end ? all_after : reported);
        silenced([&] {
            for (size_t i = 0; i < recs.size(); ++i)
                expect_opens(recs[i], seen[i]);
        });
        for (const std::string& f : beside_)
            EXPECT_TRUE(exists(f)) << f << " removed (" << e.what << " " << kind.name << " at " << k << ")";
        EXPECT_EQ(get_file("/mnt/hdd/note.txt"), "keep me");
        return o;
    }

    // The next open of an array recording, which finishes what a move of
    // its parts left recorded.
    static void next_open(const Involved& r)
    {
        if (r.type != Type::Array)
            return;
        if (gfarray_file* g = GFArrayOpen((r.name + ".ts").c_str(), O_RDONLY))
            GFArrayClose(g);
    }

    // The files of an array recording beside what its listing finds: parts
    // beside its plain file or past its last part, its aside, a record of
    // a move (a temporary file a failed write of one left is none).
    std::string left_behind(const Involved& r, const Found& f) const
    {
        if (r.type != Type::Array)
            return std::string();
        const std::filesystem::path name(host(r.name));
        const std::string base = name.filename().string();
        const std::string folder = r.name.substr(0, r.name.size() - base.size());
        std::string out;
        for (const auto& e : std::filesystem::directory_iterator(name.parent_path())) {
            const std::string n = e.path().filename().string();
            const bool part = n.size() == base.size() + 7 && n.compare(0, base.size() + 2, base + "_R") == 0;
            const bool listed = std::find(f.parts.begin(), f.parts.end(), folder + n) != f.parts.end();
            const bool aside = n.compare(0, base.size() + 9, base + "~replaced") == 0;
            const bool record = n == base + ".ts.move";
            if ((part && !listed) || aside || record)
                out += n + " ";
        }
        return out;
    }

    // The first parts of a deleted recording kept, as a cancelled delete
    // keeps them: what the listing finds is the start of the old bytes.
    bool kept_prefix(const std::vector<Involved>& recs, const std::vector<Found>& seen)
    {
        for (size_t i = 0; i < recs.size(); ++i) {
            if (!recs[i].donor)
                continue;
            const std::string& got = seen[i].bytes;
            if (!before_[i] || got.empty() || before_[i]->compare(0, got.size(), got) != 0)
                return false;
        }
        return true;
    }

    // ---- the campaign ---------------------------------------------------------------------

    // Whether calls j .. k-1 of `order` (the disk before each in `print`)
    // left the disk as it was before call j and synced nothing.
    static bool unchanged(const store_calls::Calls& order, const std::vector<size_t>& print, int j, int k)
    {
        for (int i = j; i < k; ++i) {
            const StoreCall c = order[size_t(i - 1)].first;
            if (c == StoreCall::Fsync || c == StoreCall::Msync || print[size_t(i)] != print[size_t(j - 1)])
                return false;
        }
        return true;
    }

    // The whole campaign of one edit: a table row per kind of failure, a
    // line per run whose outcome is not whole (and a test failure).
    void campaign(const Edit& e)
    {
        const std::vector<Involved> recs = prepare(e);
        std::map<bool, std::vector<std::pair<StoreCall, std::string>>> orders;  // by links refused
        std::map<bool, std::vector<size_t>> prints;
        for (const Kind& kind : kKinds) {
            if ((kind.no_links && !e.links) || std::find(e.modes.begin(), e.modes.end(), kind.mode) == e.modes.end())
                continue;
            if (orders.count(kind.no_links) == 0) {
                const Outcome clean = run_once(e, recs, kind, 0, &orders[kind.no_links], &prints[kind.no_links]);
                EXPECT_TRUE(clean.ok) << e.what << " " << kind.name << ": the edit without a failure gives "
                                      << clean.result << ", " << clean.states;
                EXPECT_EQ(int(orders[kind.no_links].size()), calls_) << e.what;
            }
            const auto& order = orders[kind.no_links];
            const int n = int(order.size());
            const bool power = kind.mode == Mode::Power;
            std::vector<int> points;
            for (int k = 1; k <= n; ++k)
                points.push_back(k);
            if (power)
                points = store_calls::power_points(order, 1);
            std::map<std::string, int> tally;
            int forks = 0, runs = 0, previous = 0;
            Outcome last{};
            for (int k : points) {
                // A cut where the disk holds what it held at the cut
                // before leaves what that one left: the process ends once
                // per disk. A power cut where the disk holds what it held
                // at the power cut before and nothing was synced since
                // loses what that one lost: it runs once.
                const std::vector<size_t>& print = prints[kind.no_links];
                const bool same_disk = kind.mode == Mode::Cut && k > 1 && print[size_t(k - 1)] == print[size_t(k - 2)];
                if (power && previous > 0 && k <= n && unchanged(order, print, previous, k))
                    continue;
                previous = k;
                forks += !same_disk && (power || kind.mode == Mode::Cut);
                // The power cut at k: one run per variant of what it lost.
                store_calls::PowerRun& p = store_calls::power_run();
                p.clear();
                // A cut at k after the power cut at k: what that left before
                // any of it was lost.
                const auto cut_seen = as_cut_.find({kind.no_links, k});
                const bool seen = kind.mode == Mode::Cut && cut_seen != as_cut_.end();
                if (seen)
                    last = cut_seen->second;
                do {
                    if (!same_disk && !seen) {
                        last = run_once(e, recs, kind, k, nullptr, nullptr, store_calls::at_end(k, order));
                        ++runs;
                    }
                    const Outcome& o = last;
                    const bool child = kind.mode == Mode::Cut || power;
                    const std::string text = (child ? std::string("-") : std::to_string(o.result)) + " " + o.states;
                    tally[text]++;
                    if (o.ok)
                        continue;
                    const char* call = k <= n ? store_calls::name(order[size_t(k - 1)].first) : "(end)";
                    const std::string path = k <= n ? order[size_t(k - 1)].second : std::string();
                    const std::string variant = power ? " [" + store_calls::power_variant() + "]" : "";
                    printf("%-26s %-13s %3d %-9s %-36s -> %s%s  <-- not whole\n", e.what, kind.name, k, call,
                           path.c_str() + std::min<size_t>(path.size(), 5), text.c_str(), variant.c_str());
                    ADD_FAILURE() << e.what << " " << kind.name << " at call " << k << " (" << call << " " << path
                                  << ")" << variant << ": " << text;
                } while (power && p.k == k && ++p.variant < p.variants.size());
                if (power && k <= n && p.k == k && p.loss->apply(sim::PowerVariant{"kept", {}}))
                    as_cut_[{kind.no_links, k}] = outcome(e, recs, kind, k, true, 0, false);
            }
            store_calls::power_run().clear();
            std::string summary;
            for (const auto& [outcome, count] : tally)
                summary += "  " + outcome + " x" + std::to_string(count);
            if (kind.mode == Mode::Cut)
                summary += "  (" + std::to_string(forks) + " disks)";
            if (power)
                summary += "  (" + std::to_string(points.size()) + " points, " + std::to_string(forks) + " cuts, " +
                           std::to_string(runs) + " runs)";
            printf("%-26s %-13s %3d calls:%s\n", e.what, kind.name, n, summary.c_str());
            fflush(stdout);
        }
    }

    // The counted calls of the last failing() window.
    int calls() const { return calls_; }

private:
    std::string prefix_ = "/mnt";
    int at_ = 0;
    Mode mode_ = Mode::Once;
    int error_ = EIO;
    int calls_ = 0;
    int report_fd_ = -1;
    std::atomic<bool> window_{false};
    std::vector<std::optional<std::string>> before_, after_;
    std::vector<std::string> before_ref_, after_ref_;
    std::vector<std::string> beside_;
    std::map<std::tuple<size_t, char, std::string>, bool> judged_;
    // Per links refused and call k, what the power cut at k left before
    // any of it was lost: the cut at k.
    std::map<std::pair<bool, int>, Outcome> as_cut_;
};

std::string range(const std::optional<std::string>& s, int64_t from, int64_t to)
{
    return s->substr(size_t(from), size_t(to - from));
}

// ---- the list type -------------------------------------------------------------------------

TEST_F(Campaign, ListABCopy)
{
    const int64_t start = S + S / 2, end = 3 * S + S / 2;  // a copy, a link, a copy
    campaign({"list A-B copy", true,
              {{"/mnt/hdd/src", Type::List, false}, {"/mnt/hdd/dst", Type::List, false}},
              [](Campaign& c) {
                  return Contents{{"/mnt/hdd/src", c.list("/mnt/hdd/src", 5, S / 2, 1)}, {"/mnt/hdd/dst", {}}};
              },
              [&](const Contents& b) {
                  return Contents{{"/mnt/hdd/src", b.at("/mnt/hdd/src")},
                                  {"/mnt/hdd/dst", range(b.at("/mnt/hdd/src"), start, end)}};
              },
              [&](Campaign& c) {
                  gflist_file* src = open_r("/mnt/hdd/src.ts");
                  gflist_file* dst = open_w("/mnt/hdd/dst.ts");
                  const int r = c.failing([&] { return gf_list_abcopy(src, start, end, dst); });
                  close(dst);
                  close(src);
                  return r;
              }});
}

TEST_F(Campaign, ListCuts)
{
    struct Cut {
        const char* what;
        int parts;
        int64_t a, b;
    };
    const Cut cuts[] = {
        {"list cut renumbering", 6, S + S / 2, 4 * S + S / 2},  // two parts cut short, two go, two move down
        {"list cut in a part", 3, S + S / 4, S + S / 2},        // the part in two pieces, the next moves up
        {"list cut whole parts", 4, S, 3 * S},                  // two parts go, one moves down
    };
    for (const Cut& cut : cuts) {
        campaign({cut.what, true,
                  {{"/mnt/hdd/rec", Type::List, true}},
                  [&](Campaign& c) { return Contents{{"/mnt/hdd/rec", c.list("/mnt/hdd/rec", cut.parts, S / 2, 5)}}; },
                  [&](const Contents& b) {
                      const std::string& all = *b.at("/mnt/hdd/rec");
                      return Contents{{"/mnt/hdd/rec", all.substr(0, size_t(cut.a)) + all.substr(size_t(cut.b))}};
                  },
                  [&](Campaign& c) {
                      gflist_file* f = open_r("/mnt/hdd/rec.ts");
                      const int r = c.failing([&] { return gf_list_abcut(f, uint64_t(cut.a), uint64_t(cut.b)); });
                      close(f);
                      return r;
                  }});
    }
}

TEST_F(Campaign, ListSplit)
{
    const int64_t at = 2 * S + S / 2;
    campaign({"list split", true,
              {{"/mnt/hdd/rec", Type::List, true}, {"/mnt/hdd/two", Type::List, false}},
              [](Campaign& c) {
                  return Contents{{"/mnt/hdd/rec", c.list("/mnt/hdd/rec", 4, S / 2, 9)}, {"/mnt/hdd/two", {}}};
              },
              [&](const Contents& b) {
                  const std::string& all = *b.at("/mnt/hdd/rec");
                  return Contents{{"/mnt/hdd/rec", all.substr(0, size_t(at))},
                                  {"/mnt/hdd/two", all.substr(size_t(at))}};
              },
              [&](Campaign& c) {
                  gflist_file* first = open_r("/mnt/hdd/rec.ts");
                  gflist_file* second = open_w("/mnt/hdd/two.ts");
                  const int r = c.failing([&] { return gf_list_filesplit(first, second, uint64_t(at)); });
                  close(second);
                  close(first);
                  return r;
              }});
}

TEST_F(Campaign, ListMerge)
{
    campaign({"list merge", true,
              {{"/mnt/hdd/a", Type::List, false}, {"/mnt/hdd/b", Type::List, true}},
              [](Campaign& c) {
                  return Contents{{"/mnt/hdd/a", c.list("/mnt/hdd/a", 3, S / 2, 20)},
                                  {"/mnt/hdd/b", c.list("/mnt/hdd/b", 2, S / 4, 30)}};
              },
              [](const Contents& b) {
                  return Contents{{"/mnt/hdd/a", *b.at("/mnt/hdd/a") + *b.at("/mnt/hdd/b")}, {"/mnt/hdd/b", {}}};
              },
              [](Campaign& c) {
                  gflist_file* a = open_r("/mnt/hdd/a.ts");
                  gflist_file* b = open_r("/mnt/hdd/b.ts");
                  const int r = c.failing([&] { return gf_list_filemerge(a, b); });
                  close(b);
                  close(a);
                  return r;
              }});
}

TEST_F(Campaign, ListDelete)
{
    campaign({"list delete", false,
              {{"/mnt/hdd/rec", Type::List, true}},
              [](Campaign& c) { return Contents{{"/mnt/hdd/rec", c.list("/mnt/hdd/rec", 3, S / 2, 40)}}; },
              [](const Contents&) { return Contents{{"/mnt/hdd/rec", {}}}; },
              [](Campaign& c) { return c.failing([] { return GFileDelete("/mnt/hdd/rec.ts"); }); }});
}

// ---- the array type ------------------------------------------------------------------------

TEST_F(Campaign, ArrayDelete)
{
    Edit e{"array delete", true,
           {{"/mnt/hdd/arr", Type::Array, true}},
           [](Campaign& c) { return Contents{{"/mnt/hdd/arr", c.array("/mnt/hdd/arr", 3, 50)}}; },
           [](const Contents&) { return Contents{{"/mnt/hdd/arr", {}}}; },
           [](Campaign& c) { return c.failing([] { return GFileDelete("/mnt/hdd/arr.ts"); }); }};
    e.prefix_on_failure = true;
    campaign(e);
    // A recording in one file with a part of an older one left beside it,
    // which goes first (it would come up as a recording after the file).
    campaign({"array delete plain", false,
              {{"/mnt/hdd/arr", Type::Array, false}},
              [](Campaign& c) {
                  const std::string bytes = noise(size_t(S), 51);
                  c.put_file("/mnt/hdd/arr.ts", bytes);
                  c.put_file(array_part("/mnt/hdd/arr", 0), noise(4096, 52));
                  return Contents{{"/mnt/hdd/arr", bytes}};
              },
              [](const Contents&) { return Contents{{"/mnt/hdd/arr", {}}}; },
              [](Campaign& c) { return c.failing([] { return GFileDelete("/mnt/hdd/arr.ts"); }); }});
}

TEST_F(Campaign, ArrayRenames)
{
    struct Rename {
        const char* what;
        int parts;  // 0: one plain file
    };
    for (const Rename& rn : {Rename{"array rename", 3}, Rename{"array rename plain", 0}}) {
        // (a plain file moves in one rename, with links or without)
        campaign({rn.what, rn.parts > 0,
                  {{"/mnt/hdd/arr", Type::Array, true}, {"/mnt/hdd/moved", Type::Array, false}},
                  [&](Campaign& c) {
                      std::string bytes;
                      if (rn.parts > 0) {
                          bytes = c.array("/mnt/hdd/arr", rn.parts, 60);
                      } else {
                          bytes = noise(size_t(S), 61);
                          c.put_file("/mnt/hdd/arr.ts", bytes);
                      }
                      return Contents{{"/mnt/hdd/arr", bytes}, {"/mnt/hdd/moved", {}}};
                  },
                  [](const Contents& b) {
                      return Contents{{"/mnt/hdd/arr", {}}, {"/mnt/hdd/moved", b.at("/mnt/hdd/arr")}};
                  },
                  [](Campaign& c) {
                      return c.failing([] { return GFileRename("/mnt/hdd/arr.ts", "/mnt/hdd/moved.ts"); });
                  }});
    }
}

// The copy engine's commit of a recording in parts over one in parts
// (the old one aside, the new one in, the old one gone, by renames alone),
// called as it is.
TEST_F(Campaign, ArrayReplaceInParts)
{
    campaign({"array replace in parts", false,
              {{"/mnt/hdd/arr", Type::Array, false}, {"/mnt/hdd/tmp", Type::Array, true}},
              [](Campaign& c) {
                  return Contents{{"/mnt/hdd/arr", c.array("/mnt/hdd/arr", 3, 62)},
                                  {"/mnt/hdd/tmp", c.array("/mnt/hdd/tmp", 2, 63)}};
              },
              [](const Contents& b) { return Contents{{"/mnt/hdd/arr", b.at("/mnt/hdd/tmp")}, {"/mnt/hdd/tmp", {}}}; },
              [](Campaign& c) {
                  return c.failing([] { return gf_array_filereplace("/mnt/hdd/tmp.ts", "/mnt/hdd/arr.ts"); });
              }});
}

// A writer over an older recording of three parts, opened with the
// authoring's flags (no truncation): a new recording of one part (which
// takes the plain name) or of two. Failing: the open (it sets the older
// recording aside; the writes and the close then run) or the close (it
// commits the new recording and removes the older one). Last, a writer
// over an older plain file with a part left beside it, which goes at the
// open.
TEST_F(Campaign, ArrayWriterOverAnOlderRecordingInParts)
{
    struct Writer {
        const char* what;
        int parts;
        bool failing_open;
        bool older_plain;
    };
    const Writer writers[] = {
        {"array writer opens over", 1, true, false},
        {"array writer closes over", 1, false, false},
        {"array writer closes, 2", 2, false, false},
        {"array writer over plain", 2, true, true},
    };
    for (const Writer& wr : writers) {
        std::vector<std::string> pieces;
        for (int k = 0; k < wr.parts; ++k)
            pieces.push_back(noise(size_t(S / 2 + 512 * k), uint64_t(95 + k)));
        campaign({wr.what, false,
                  {{"/mnt/hdd/arr", Type::Array, false}},
                  [&](Campaign& c) {
                      if (!wr.older_plain)
                          return Contents{{"/mnt/hdd/arr", c.array("/mnt/hdd/arr", 3, 92)}};
                      const std::string bytes = noise(size_t(S), 93);
                      c.put_file("/mnt/hdd/arr.ts", bytes);
                      c.put_file(array_part("/mnt/hdd/arr", 2), noise(4096, 94));
                      return Contents{{"/mnt/hdd/arr", bytes}};
                  },
                  [&](const Contents&) {
                      std::string all;
                      for (const std::string& p : pieces)
                          all += p;
                      return Contents{{"/mnt/hdd/arr", all}};
                  },
                  [&](Campaign& c) {
                      gfarray_file* w = nullptr;
                      auto open = [&] {
                          w = GFArrayOpen("/mnt/hdd/arr.ts", O_RDWR | O_CREAT);
                          return w != nullptr ? 0 : 1;
                      };
                      int opened = 0;
                      if (wr.failing_open)
                          opened = c.failing(open);
                      else
                          console([&] { open(); });
                      if (w == nullptr)
                          return 1;
                      bool written = true;
                      console([&] {
                          for (const std::string& p : pieces) {
                              written = written && gf_array_writebytes(w, p.data(), uint32_t(p.size())) == int(p.size());
                              gf_array_setwritenextfile(w, -1);
                          }
                      });
                      auto close = [&] { return GFArrayClose(w) == 1 && written ? 0 : 1; };
                      int closed = 0;
                      if (wr.failing_open)
                          console([&] { closed = close(); });
                      else
                          closed = c.failing(close);
                      return opened != 0 ? opened : closed;
                  }});
    }
}

TEST_F(Campaign, ArrayCutOnUdf)
{
    const int64_t a = 2 * 2048, b = 10 * 2048;
    campaign({"array cut", false,
              {{"/mnt/udf/plain", Type::Array, true}},
              [](Campaign& c) {
                  const std::string bytes = noise(size_t(S), 70);
                  c.put_file("/mnt/udf/plain.ts", bytes);
                  return Contents{{"/mnt/udf/plain", bytes}};
              },
              [&](const Contents& before) {
                  const std::string& all = *before.at("/mnt/udf/plain");
                  return Contents{{"/mnt/udf/plain", all.substr(0, size_t(a)) + all.substr(size_t(b))}};
              },
              [&](Campaign& c) {
                  gfarray_file* g = nullptr;
                  console([&] { g = GFArrayOpen("/mnt/udf/plain.ts", O_RDONLY); });
                  const int r = c.failing([&] { return gf_array_abcut(g, a, b); });
                  console([&] { GFArrayClose(g); });
                  return r;
              }});
}

// ---- the copy engine's commits -----------------------------------------------------------------

// A range of a plain source under /mnt/src copied into a fresh or an
// existing list, array or plain destination. The calls on the
// destination's disk are counted (those of the engine's reader, on the
// source, come in no fixed order beside them); a last edit fails the
// source's calls instead.
TEST_F(Campaign, CopyEngineCommits)
{
    constexpr int64_t kFrom = 4096, kLength = S + 4464;  // the last piece no whole number of KiB
    struct Copy {
        const char* what;
        int kind;
        bool existing;
        const char* dst;   // as given to the engine
        const char* name;  // the recording judged
        Type type;
    };
    const Copy copies[] = {
        {"copy into a list", GFILE_TYPE_LIST, false, "/mnt/hdd/dst.ts", "/mnt/hdd/dst", Type::List},
        {"copy over a list", GFILE_TYPE_LIST, true, "/mnt/hdd/dst.ts", "/mnt/hdd/dst", Type::List},
        {"copy into an array", GFILE_TYPE_ARRAY, false, "/mnt/hdd/dst.ts", "/mnt/hdd/dst", Type::Array},
        {"copy over an array", GFILE_TYPE_ARRAY, true, "/mnt/hdd/dst.ts", "/mnt/hdd/dst", Type::Array},
        {"copy into a plain file", FASTCOPY_PLAIN_FILE, false, "/mnt/hdd/dst.bin", "/mnt/hdd/dst.bin", Type::Plain},
        {"copy over a plain file", FASTCOPY_PLAIN_FILE, true, "/mnt/hdd/dst.bin", "/mnt/hdd/dst.bin", Type::Plain},
    };
    auto edit = [&](const Copy& copy, const std::string& prefix) {
        Edit e{copy.what, copy.type != Type::Plain,
               {{copy.name, copy.type, false}, {"/mnt/src/src.bin", Type::Plain, false}},
               [copy](Campaign& c) {
                   const std::string src = noise(size_t(3 * S), 80);
                   c.put_file("/mnt/src/src.bin", src);
                   std::optional<std::string> old;
                   if (copy.existing && copy.type == Type::List)
                       old = c.list(copy.name, 2, S / 2, 81);
                   else if (copy.existing && copy.type == Type::Array)
                       old = c.array(copy.name, 3, 82);
                   else if (copy.existing)
                       c.put_file(copy.name, *(old = noise(size_t(S / 2), 83)));
                   return Contents{{copy.name, old}, {"/mnt/src/src.bin", src}};
               },
               [copy](const Contents& b) {
                   return Contents{{copy.name, range(b.at("/mnt/src/src.bin"), kFrom, kFrom + kLength)},
                                   {"/mnt/src/src.bin", b.at("/mnt/src/src.bin")}};
               },
               [copy](Campaign& c) {
                   CFastCopy engine;
                   c.report_semaphores(engine);
                   return c.failing([&] {
                       const int started =
                           engine.Start("/mnt/src/src.bin", copy.dst, FASTCOPY_PLAIN_FILE, copy.kind, kFrom, kFrom + kLength);
                       if (started != 0)
                           return started;
                       engine.Wait(0);
                       return engine.GetStatus() == FASTCOPY_STATUS_DONE ? 0 : 1;
                   });
               }};
        e.prefix = prefix;
        return e;
    };
    for (const Copy& copy : copies)
        campaign(edit(copy, "/mnt/hdd"));
    Edit source = edit(copies[1], "/mnt/src");
    source.what = "copy over a list, source";
    source.modes = {Mode::Once, Mode::From};
    campaign(source);
}

// ---- ebase -----------------------------------------------------------------------------------

TEST_F(Campaign, EbaseKeyEdits)
{
    // each on a database holding keys 1 to 3, opened before; the edit
    // ends with the database's close, which writes its tables back
    const std::string longer = ebase_datum(2, 40), shorter = ebase_datum(3, 1), empty("\4\0\0\0", 4);
    struct KeyEdit {
        const char* what;
        std::function<int(EbDatabase&)> op;
        std::function<std::string(const std::string&)> after;
    };
    const KeyEdit edits[] = {
        {"ebase set-value longer", [&](EbDatabase& db) { return db.SetValue(key(2).data(), longer.data(), nullptr); },
         [&](const std::string& v) { return with_value(v, 2, longer); }},
        {"ebase set-value shorter", [&](EbDatabase& db) { return db.SetValue(key(3).data(), shorter.data(), nullptr); },
         [&](const std::string& v) { return with_value(v, 3, shorter); }},
        {"ebase add key", [](EbDatabase& db) { return db.AddKey(key(0).data(), nullptr); },
         [&](const std::string& v) { return with_value(v, 0, empty); }},
        {"ebase delete key", [](EbDatabase& db) { return db.DeleteKey(key(1).data(), nullptr); },
         [](const std::string& v) { return with_value(v, 1, "-"); }},
    };
    const std::string path = "/mnt/hdd/db";
    for (const KeyEdit& edit : edits) {
        campaign({edit.what, false,
                  {{path, Type::Ebase, false}},
                  [&](Campaign& c) { return Contents{{path, c.database(path)}}; },
                  [&](const Contents& b) { return Contents{{path, edit.after(*b.at(path))}}; },
                  [&](Campaign& c) {
                      EbDatabase db;
                      int opened = -99;
                      console([&] { opened = db.Open(path.c_str()); });
                      EXPECT_EQ(opened, 0);
                      return c.failing([&] {
                          const int r = edit.op(db);
                          const int closed = db.Close();
                          return r != 0 ? r : closed;
                      });
                  }});
    }
}

// ---- the general IFO ---------------------------------------------------------------------------

TEST_F(Campaign, IfoRangesMakeNoStorageCalls)
{
    // the cut and the copy change the time map in memory: the campaign has
    // no call of theirs to fail
    struct Ifo {
        IFO_CONTEXT* context = static_cast<IFO_CONTEXT*>(calloc(1, sizeof(IFO_CONTEXT)));
        osal_mutex_t mutex{};
        CGeneralIFO ifo;
        Ifo() { osal_MutexCreate(&mutex); }
        ~Ifo()
        {
            CGeneralIFO::context_destructor(context, sizeof(IFO_CONTEXT));
            free(context);
            osal_MutexDestroy(&mutex);
        }
    } src, dst;
    console([&] {
        ASSERT_TRUE(src.ifo.Init(src.context, sizeof(IFO_CONTEXT), &src.mutex, false, 0x2000));
        ASSERT_TRUE(dst.ifo.Init(dst.context, sizeof(IFO_CONTEXT), &dst.mutex, false, 0x2000));
        for (int i = 0; i < 100; ++i) {
            src.ifo.AdvanceHead(unsigned(i % 7 + 1));
            src.ifo.AddNewEntryToTMAP(true);
        }
    });
    const struct {
        const char* what;
        std::function<bool()> edit;
    } edits[] = {
        {"general IFO copy", [&] { return src.ifo.CopyRange(&dst.ifo, 20, 60); }},
        {"general IFO cut", [&] { return src.ifo.CutRange(10, 30); }},
    };
    for (const auto& e : edits) {
        bool done = false;
        failing([&] { return (done = e.edit()) ? 0 : 1; });
        printf("%-26s %-13s %3d calls\n", e.what, "any", calls());
        EXPECT_TRUE(done) << e.what;
        EXPECT_EQ(calls(), 0) << e.what;
    }
}

}  // namespace

}  // namespace edit_campaign_test
