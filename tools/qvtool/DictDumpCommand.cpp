// qvtool dict-dump: a word-list file as the dictionary rows read it.
//   dict-dump SOURCE   the header bytes, then per record its offset, stored length, bytes, whether
//                      it is kept (3 to 6 bytes) or skipped, and a kept word's bucket; a record cut
//                      by the end of the file is shown as the cut tail, which adds nothing.
#include "tools/qvtool/QvToolCommands.h"

#include "core/FileInterface.h"
#include "script_api/WordDictionary.h"

#include <cstdio>
#include <string>
#include <vector>

namespace dict_dump_command {

// The bytes as text: printable ASCII as they are, others as \xNN, quotes and backslashes escaped.
std::string Quoted(const std::string& bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (u >= 0x20 && u < 0x7F) {
            text += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", unsigned(u));
            text += hex;
        }
    }
    return text + "\"";
}

int Dump(FILE* out, QvToolSource& source) {
    FileInterface* file = source.OpenFile();
    if (!file)
        return QvToolSource::kExitUnreadable;
    const int32_t size = file->GetSize();
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    const bool read = size >= 0 && (size == 0 || file->Read(bytes.data(), size) == size);
    source.CloseFile(file);
    if (!read)
        return source.Fail("does not read whole");

    std::fprintf(out, "file: %s, %d bytes\n", source.GetName().c_str(), size);
    std::vector<WordDictionary::Record> records;
    if (!WordDictionary::ReadRecords(bytes.data(), bytes.size(), records)) {
        std::fprintf(out, "header: cut (%d of %d bytes), no records\n", size, int(WordDictionary::kHeaderSize));
        return QvToolSource::kExitRead;
    }
    std::fprintf(out, "header: %02X %02X %02X %02X\n", bytes[0], bytes[1], bytes[2], bytes[3]);
    int32_t kept = 0, skipped = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        const WordDictionary::Record& record = records[i];
        std::fprintf(out, "record %zu at %zu: length %d, %s", i, record.mOffset, record.mLength,
                     Quoted(record.mBytes).c_str());
        if (record.mbCut) {
            std::fprintf(out, ", cut tail (%zu of %d bytes)\n", record.mBytes.size(), record.mLength);
        } else if (record.mbKept) {
            ++kept;
            std::fprintf(out, ", kept, bucket %u\n", record.mBucket);
        } else {
            ++skipped;
            std::fprintf(out, ", skipped\n");
        }
    }
    std::fprintf(out, "records: %d kept, %d skipped%s\n", kept, skipped,
                 !records.empty() && records.back().mbCut ? ", 1 cut" : "");
    return QvToolSource::kExitRead;
}

} // namespace dict_dump_command

int QvToolDictDump(int argc, char** argv) {
    QvToolSource source("dict-dump");
    const int opened = QvToolOpenSource(source, argc, argv);
    return opened != QvToolSource::kExitRead ? opened : dict_dump_command::Dump(stdout, source);
}
