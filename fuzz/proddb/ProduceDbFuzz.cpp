// Opens arbitrary bytes as the production database: the start-up check, the
// switch and a recordset over every table must fail cleanly, never crash.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Messages.h"
#include "platform/Profile.h"
#include "proddb/ProduceDB.h"

namespace {

class QuietSink : public IMessageSink {
public:
    // Answers at once, so a message raised while the database is opened can't hold up the run.
    int Show(std::string_view, std::string_view, unsigned) override { return IDOK; }
};

// Reads every field of up to 1000 rows as text. The cap bounds the time a single table can take,
// and a query that fails to open ends only its own table.
void ReadAll(CAdoConnection& connection, orv::SqlText sql) {
    CAdoRecordset rs(&connection);
    if (!rs.Open(sql)) {
        return;
    }
    for (int row = 0; row < 1000 && !rs.IsEOF(); ++row, rs.MoveNext()) {
        for (long f = 0; f < rs.GetFieldsCount(); ++f) {
            std::string text;
            rs.GetCollectString(f, text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietSink sink;
    std::string pattern = (std::filesystem::temp_directory_path() / "orv-fuzz-XXXXXX").string();
    // Each run gets a new folder, so nothing left by an earlier input is opened, and remove_all
    // also takes whatever else was created beside the database.
    if (::mkdtemp(pattern.data()) == nullptr) {
        return 0;
    }
    const std::filesystem::path folder = pattern;
    {
        std::ofstream out(folder / CProduceDB::kFileName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        // Locals are destroyed in reverse order: db goes before the profile it was given, and both
        // go before the folder is removed.
        CProfile profile;
        CProduceDB db(profile, &sink, folder);
        // The answer is ignored, so the tables are queried whatever the check finds.
        db.IsProduceManageOn();
        ReadAll(db.m_connection, "SELECT * FROM Operator");
        ReadAll(db.m_connection, "SELECT * FROM Ink");
        ReadAll(db.m_connection, "SELECT * FROM StopReason");
        ReadAll(db.m_connection, "SELECT * FROM Meterial");
        ReadAll(db.m_connection, "SELECT * FROM PrintRecord");
        ReadAll(db.m_connection, "SELECT * FROM InkUsed");
        ReadAll(db.m_connection, "SELECT * FROM OtherParam");
        ReadAll(db.m_connection, "SELECT * FROM CommonPrintNo");
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}
