// The database file (from the disk, so any bytes): Open, and when it opens
// the four operations by key, Close and a second Open of what was written.
// A damaged file is refused or opened whole; nothing ends the process.
#include <string>

#include "filestore/keyvalue_db/ebase.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string datum(uint32_t a, uint32_t b)
{
    const uint32_t w[2] = {a, b};
    return std::string(reinterpret_cast<const char*>(w), sizeof w);
}

// Every key operation once, on the two disc-kind keys and a new one.
void use(EbDatabase& db)
{
    const std::string keys[] = {datum(8, 0), datum(8, 1), datum(8, 0xF00D)};
    const std::string longer = std::string(datum(12, 5)) + "abcd";
    for (const std::string& k : keys) {
        void* v = nullptr;
        int error = 0;
        if (db.GetValue(k.data(), &v, &error) == 0 && ebDatumLength(v) < 4)
            abort();  // a value shorter than its own length word
        db.SetValue(k.data(), longer.data(), &error);
    }
    db.AddKey(keys[2].data(), nullptr);
    db.SetValue(keys[2].data(), keys[0].data(), nullptr);
    db.DeleteKey(keys[0].data(), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    const std::string root = fuzz::scratch(true);
    if (!fuzz::write_file(root + "/db", data, size))
        return 0;
    EbDatabase db;
    for (int round = 0; round < 2; ++round) {
        const int rc = db.Open("/db");
        if (rc != 0 && rc != -4)
            break;
        if (rc == 0)
            use(db);
        if (db.Close() != 0)
            abort();  // the file was writable
    }
    return 0;
}
