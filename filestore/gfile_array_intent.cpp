// Moves of array recordings that take more than one call, recorded before
// they are made and finished by the call or, after a failure or a cut, by
// the next call that acts on one of the recordings.
//
// An array recording's parts move one rename at a time while readers find
// the parts from R00 up to the first missing one: on the way no name need
// find the whole recording. The intent "<home>.move" beside the recording
// the move gives its name to lists the steps still to do; each recording a
// step takes parts from (other than the home and its aside) holds a pointer
// "<path>.move" naming the home, written before the intent and removed
// after it. A step goes on from wherever an earlier run of it stopped;
// once the names it changed are synced, the intent is rewritten without it
// (the commit of that step) before a later step puts parts where it took
// them from, so that a later run never repeats a step that would undo
// another.
//
// What a file from the disk can make us do is bounded: a step writes only
// into the home and the home's aside, removes only their parts, and takes
// the parts of another recording only while that recording's pointer names
// the home. A file that is no intent of ours is left alone.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "filestore/file_db.h"
#include "filestore/gfile_array_internal.h"
#include "platform/board.h"
#include "platform/board_handle.h"
#include "platform/file_replace.h"

namespace gfarray {

namespace {

constexpr const char* kIntentExt = ".move";
constexpr const char* kAsideTag = "~replaced";
constexpr const char kMagic[] = "GFARRAY-MOVE-1";
// Bounds of what is read as an intent.
constexpr size_t kMaxFile = 16384;
constexpr size_t kMaxSteps = 8;
constexpr size_t kMaxOthers = 8;

std::string intent_path(const std::string& plain) { return plain + kIntentExt; }

// ---- the file ---------------------------------------------------------------------

// Fields, each ended by a NUL: the magic, "home" and its path, "name" and
// a path per pointer, "move" from to, or "drop" path, per step, "end".
std::string encode(const MoveIntent& in)
{
    std::string out;
    auto put = [&](const std::string& field) {
        out += field;
        out.push_back('\0');
    };
    put(kMagic);
    put("home");
    put(in.home);
    for (const std::string& o : in.others) {
        put("name");
        put(o);
    }
    for (const MoveStep& s : in.steps) {
        put(s.drop ? "drop" : "move");
        put(s.from);
        if (!s.drop)
            put(s.to);
    }
    put("end");
    return out;
}

bool decode(const std::string& bytes, MoveIntent* in)
{
    std::vector<std::string> fields;
    for (size_t at = 0; at < bytes.size();) {
        const size_t nul = bytes.find('\0', at);
        if (nul == std::string::npos)
            return false;  // a field without its end
        fields.push_back(bytes.substr(at, nul - at));
        at = nul + 1;
    }
    auto path_ok = [](const std::string& p) { return !p.empty() && p.size() < size_t(GFARRAY_PATH_SIZE); };
    size_t i = 0;
    auto next = [&](std::string* out) {
        if (i >= fields.size())
            return false;
        *out = fields[i++];
        return true;
    };
    std::string word;
    if (!next(&word) || word != kMagic || !next(&word) || word != "home" || !next(&in->home) || !path_ok(in->home))
        return false;
    while (next(&word)) {
        if (word == "end")
            return i == fields.size();
        MoveStep s{word == "drop", {}, {}};
        std::string path;
        if (word == "name") {
            if (!next(&path) || !path_ok(path) || in->others.size() >= kMaxOthers)
                return false;
            in->others.push_back(path);
        } else if (word == "move" || word == "drop") {
            if (!next(&s.from) || !path_ok(s.from) || (!s.drop && (!next(&s.to) || !path_ok(s.to))) ||
                in->steps.size() >= kMaxSteps)
                return false;
            in->steps.push_back(s);
        } else {
            return false;
        }
    }
    return false;  // no end
}

// Reads a small file whole: 1, 0 when it is not there, -1 when it cannot
// be read (or is too large to be ours).
int read_small(const std::string& path, std::string* out)
{
    out->clear();
    BoardFd fd(board_open(path.c_str(), O_RDONLY));
    if (!fd.is_open())
        return errno == ENOENT ? 0 : -1;
    char buf[4096];
    for (;;) {
        const ssize_t n = board_read(fd.get(), buf, sizeof buf);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        out->append(buf, size_t(n));
        if (out->size() > kMaxFile)
            return -1;
    }
    return fd.close() == 0 ? 1 : -1;
}

// Writes the intent at its home (its steps as they are now), synced.
int store(const MoveIntent& in)
{
    const std::string bytes = encode(in);
    return file_replace(intent_path(in.home).c_str(), bytes.data(), bytes.size());
}

int store_pointer(const std::string& at, const std::string& home)
{
    MoveIntent pointer;
    pointer.home = home;
    const std::string bytes = encode(pointer);
    return file_replace(intent_path(at).c_str(), bytes.data(), bytes.size());
}

int remove_file(const std::string& path)
{
    if (board_unlink(path.c_str()) == 0 || errno == ENOENT)
        return 0;
    printf("libfaccess: unlink file %s error\n", path.c_str());
    return -1;
}

// ---- the steps ----------------------------------------------------------------------

// Two spellings of one recording's path ("//", "/./", a linked folder).
bool same_path(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    char ra[GFDB_PATH_SIZE], rb[GFDB_PATH_SIZE];
    return gfdb_realpath(a.c_str(), ra) != nullptr && gfdb_realpath(b.c_str(), rb) != nullptr && strcmp(ra, rb) == 0;
}

bool split(const std::string& plain, char* name, char* ext)
{
    return gf_array_splitname(plain.c_str(), name, ext) == 0;
}

// Every part of `from` to the same number of `to`, the highest first, so
// that `to` finds nothing until its first part is there. 0 or -1;
// *changed once a part moved.
int move_parts(const std::string& from, const std::string& to, bool* changed)
{
    char fn[GFARRAY_NAME_SIZE], fe[GFARRAY_EXT_SIZE], tn[GFARRAY_NAME_SIZE], te[GFARRAY_EXT_SIZE];
    std::vector<int> parts;
    if (!split(from, fn, fe) || !split(to, tn, te) || list_parts(fn, fe, &parts) != 0) {
        printf("libfaccess: parts of %s unreadable\n", from.c_str());
        return -1;
    }
    char a[GFARRAY_PATH_SIZE], b[GFARRAY_PATH_SIZE];
    for (auto k = parts.rbegin(); k != parts.rend(); ++k) {
        part_name(fn, *k, fe, a);
        part_name(tn, *k, te, b);
        if (board_rename(a, b) != 0) {
            printf("libfaccess: rename %s -> %s error\n", a, b);
            return -1;
        }
        *changed = true;
    }
    return 0;
}

int drop_all(const std::string& plain, bool* changed)
{
    char n[GFARRAY_NAME_SIZE], e[GFARRAY_EXT_SIZE];
    std::vector<int> parts;
    if (!split(plain, n, e) || list_parts(n, e, &parts) != 0)
        return -1;
    if (parts.empty())
        return 0;
    *changed = true;  // (at least tried: a removal that fails may have been made)
    return drop_parts(n, e);
}

// Whether running the step `done` again, once the steps `rest` began,
// could undo what they did: one of them puts parts under the name that
// `done` takes parts from or removes.
bool undoes_later(const MoveStep& done, const std::vector<MoveStep>& rest)
{
    for (const MoveStep& s : rest)
        if (!s.drop && s.to == done.from)
            return true;
    return false;
}

// The intent, then the pointers, go; their folders synced. 0 or -1.
int forget(const MoveIntent& in)
{
    int r = remove_file(intent_path(in.home));
    for (const std::string& o : in.others)
        r = remove_file(intent_path(o)) == 0 ? r : -1;
    std::vector<std::string> all = in.others;
    all.push_back(in.home);
    return sync_folders(all) == 0 ? r : -1;
}

// What an intent read from the disk may do: steps write only into the
// home and its aside; parts come from those or from the listed others.
bool bounded(const MoveIntent& in)
{
    const std::string aside = aside_of(in.home);
    auto ours = [&](const std::string& p) { return p == in.home || p == aside; };
    for (const std::string& o : in.others)
        if (ours(o))
            return false;
    for (const MoveStep& s : in.steps) {
        if (s.drop ? !ours(s.from) : !ours(s.to))
            return false;
        if (!s.drop && !ours(s.from) && std::find(in.others.begin(), in.others.end(), s.from) == in.others.end())
            return false;
    }
    return true;
}

// The others whose pointer names the home; steps taking parts of any
// other are done already (the pointer goes only after the intent) or were
// never ours: they are left out, and so is the removal of their pointer.
int keep_pointed(MoveIntent* in)
{
    std::vector<std::string> pointed;
    for (const std::string& o : in->others) {
        std::string bytes;
        MoveIntent p;
        const int r = read_small(intent_path(o), &bytes);
        if (r < 0) {
            printf("libfaccess: move record %s%s unreadable\n", o.c_str(), kIntentExt);
            return -1;
        }
        if (r == 1 && decode(bytes, &p) && p.home == in->home && p.steps.empty())
            pointed.push_back(o);
    }
    const std::string aside = aside_of(in->home);
    std::vector<MoveStep> steps;
    for (const MoveStep& s : in->steps)
        if (s.drop || s.from == in->home || s.from == aside ||
            std::find(pointed.begin(), pointed.end(), s.from) != pointed.end())
            steps.push_back(s);
    in->steps = steps;
    in->others = pointed;
    return 0;
}

// The home's intent finished, unless its writer is open. `at` names the
// pointer that led here (empty: none).
int settle_home(const std::string& home, const std::string& at)
{
    std::string bytes;
    const int r = read_small(intent_path(home), &bytes);
    if (r < 0) {
        printf("libfaccess: move record %s%s unreadable\n", home.c_str(), kIntentExt);
        return -1;
    }
    MoveIntent in;
    if (r == 0 || !decode(bytes, &in) || in.home != home) {
        // No intent there: a pointer left by a finished move goes.
        if (r == 0 && !at.empty())
            return remove_file(intent_path(at));
        if (r == 1)
            printf("libfaccess: %s%s is no move record, left as it is\n", home.c_str(), kIntentExt);
        return 0;
    }
    if (writing(home.c_str()) == 1)
        return 0;  // its writer's close decides
    if (!bounded(in)) {
        printf("libfaccess: %s%s names what no move of it may touch, left as it is\n", home.c_str(), kIntentExt);
        return 0;
    }
    if (keep_pointed(&in) != 0)
        return -1;
    printf("libfaccess: finishing the move recorded in %s%s\n", home.c_str(), kIntentExt);
    return intent_run(&in, -1, false) == kIntentDone ? 0 : -1;
}

}  // namespace

std::recursive_mutex& intent_lock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::string aside_of(const std::string& plain)
{
    char name[GFARRAY_NAME_SIZE], ext[GFARRAY_EXT_SIZE];
    if (!split(plain, name, ext))
        return plain + kAsideTag;
    return std::string(name) + kAsideTag + ext;
}

int intent_record(const MoveIntent& in)
{
    std::lock_guard<std::recursive_mutex> hold(intent_lock());
    std::vector<std::string> made;
    bool ok = true;
    for (const std::string& o : in.others) {
        // A pointer not synced still names the home: it goes with the intent.
        const int r = store_pointer(o, in.home);
        if (r != FILE_REPLACE_FAILED)
            made.push_back(o);
        ok = ok && r == FILE_REPLACE_DONE;
    }
    const int r = ok ? store(in) : FILE_REPLACE_FAILED;
    if (r == FILE_REPLACE_DONE)
        return 0;
    printf("libfaccess: move record %s%s write error\n", in.home.c_str(), kIntentExt);
    if (r == FILE_REPLACE_UNSYNCED)
        remove_file(intent_path(in.home));
    for (const std::string& o : made)
        remove_file(intent_path(o));
    return -1;
}

int intent_store(const MoveIntent& in)
{
    std::lock_guard<std::recursive_mutex> hold(intent_lock());
    const int r = store(in);
    if (r != FILE_REPLACE_DONE)
        printf("libfaccess: move record %s%s write error\n", in.home.c_str(), kIntentExt);
    return r == FILE_REPLACE_DONE ? 0 : r == FILE_REPLACE_UNSYNCED ? 1 : -1;
}

int intent_run(MoveIntent* in, int count, bool fresh)
{
    std::lock_guard<std::recursive_mutex> hold(intent_lock());
    bool changed = false;
    std::vector<std::string> touched;  // the recordings of the steps the stored intent still lists
    for (int done = 0; !in->steps.empty() && (count < 0 || done < count); ++done) {
        const MoveStep step = in->steps.front();
        const int r = step.drop ? drop_all(step.from, &changed) : move_parts(step.from, step.to, &changed);
        if (r != 0) {
            if (fresh && !changed && forget(*in) == 0)
                return kIntentUndone;
            return kIntentLeft;
        }
        touched.push_back(step.from);
        if (!step.drop)
            touched.push_back(step.to);
        in->steps.erase(in->steps.begin());
        // Once what the step did lasts, the intent forgets it, before a
        // later step (or whatever the caller does next) makes running it
        // again undo something. A rewrite that fails leaves the step
        // listed: run again, it changes nothing.
        const bool stopping = count >= 0 && done + 1 >= count;
        if (!in->steps.empty() && (stopping || undoes_later(step, in->steps))) {
            if (sync_folders(touched) != 0 || store(*in) != FILE_REPLACE_DONE) {
                printf("libfaccess: move record %s%s write error\n", in->home.c_str(), kIntentExt);
                return kIntentLeft;
            }
            touched.clear();
        }
    }
    if (!in->steps.empty())
        return kIntentDone;  // the steps asked for are done, the rest recorded
    // What the steps did lasts before the intent goes.
    if (sync_folders(touched) != 0)
        return kIntentLeft;
    return forget(*in) == 0 ? kIntentDone : kIntentLeft;
}

int settle(const char* path)
{
    if (path == nullptr)
        return -1;
    std::lock_guard<std::recursive_mutex> hold(intent_lock());
    std::string bytes;
    const std::string plain(path);
    const int r = read_small(intent_path(plain), &bytes);
    if (r == 0)
        return 0;
    if (r < 0) {
        printf("libfaccess: move record %s%s unreadable\n", path, kIntentExt);
        return -1;
    }
    MoveIntent in;
    if (!decode(bytes, &in)) {
        printf("libfaccess: %s%s is no move record, left as it is\n", path, kIntentExt);
        return 0;
    }
    if (same_path(in.home, plain))
        return settle_home(in.home, std::string());
    // A pointer: the move its home records, which lists this recording.
    if (!in.steps.empty() || !in.others.empty()) {
        printf("libfaccess: %s%s is no move record, left as it is\n", path, kIntentExt);
        return 0;
    }
    return settle_home(in.home, plain);
}

}  // namespace gfarray
