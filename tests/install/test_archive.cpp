/*
 * Builds ZIP files with libzip from a list of entries, and damages a finished file in place, so
 * tests can give an unpacker archives with exact names, link attributes, stored bytes and flipped
 * bytes. write_test_archive adds the entries in order and throws on any libzip failure after
 * discarding the archive. corrupt_file_at reads the whole file, so it works on an archive only
 * after write_test_archive has returned.
 */
#include "tests/install/test_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

void write_test_archive(const std::filesystem::path& archive,
                        const std::vector<TestEntry>& entries) {
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (zip == nullptr) {
        throw std::runtime_error("cannot create the test archive " + archive.string());
    }
    for (const TestEntry& entry : entries) {
        // A trailing "/" alone decides folder or file; an empty name is treated as a file.
        const bool folder = !entry.name.empty() && entry.name.back() == '/';
        const zip_flags_t encoding = entry.utf8 ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437;
        zip_int64_t index = -1;
        if (folder) {
            index = zip_dir_add(zip, entry.name.c_str(), encoding);
        } else {
            // libzip reads the buffer when the archive is closed; the
            // entries outlive that.
            zip_source_t* source =
                zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
            index = zip_file_add(zip, entry.name.c_str(), source, encoding);
            if (index < 0) {
                // After a failed add the source still belongs to the caller, so it is freed here;
                // after a successful add the archive owns it.
                zip_source_free(source);
            }
        }
        if (index < 0) {
            // The message is copied first because it belongs to the handle that zip_discard frees.
            const std::string why = zip_strerror(zip);
            zip_discard(zip);
            throw std::runtime_error("cannot add " + entry.name + ": " + why);
        }
        const auto at = static_cast<zip_uint64_t>(index);
        if (entry.link) {
            // Unix external attributes keep the file mode in the top 16 bits, so S_IFLNK | 0777
            // shifted left by 16 marks the entry as a symbolic link whose target is its content.
            zip_file_set_external_attributes(zip, at, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
        if (entry.stored) {
            // ZIP_CM_STORE keeps the content verbatim in the file, which is what lets
            // corrupt_file_at find its bytes.
            zip_set_file_compression(zip, at, ZIP_CM_STORE, 0);
        }
    }
    // File data is read and written only here; a failed close leaves the handle open, so it is
    // discarded after its message is copied.
    if (zip_close(zip) != 0) {
        const std::string why = zip_strerror(zip);
        zip_discard(zip);
        throw std::runtime_error("cannot write the test archive: " + why);
    }
}

void corrupt_file_at(const std::filesystem::path& file, const std::string& bytes) {
    std::string content;
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        content = all.str();
    }
    const auto at = content.find(bytes);
    if (at == std::string::npos) {
        throw std::runtime_error("the bytes to corrupt are not in " + file.string());
    }
    // XOR with 0x5A always gives a different byte, so the first byte of the match is changed
    // whatever it held; the file is then rewritten whole.
    content[at] = static_cast<char>(content[at] ^ 0x5A);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}
