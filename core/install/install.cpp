/*
 * Runs one install on the calling thread. It checks both names, then fetches the tag's archive
 * through the platform's HTTPS GET into the transfer file, with Download as the handler. It then
 * unpacks the archive into the version store and renames the tag's folder to the chosen name.
 * Download holds the state the GET callbacks share: the open file, the announced length, the byte
 * count and the last progress shown. Stop and failure are checked after each step; failures before
 * close_window go to the report's failed callback, later ones are only logged.
 */
#include "core/install/install.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "core/anything_at.h"
#include "core/install/download_address.h"
#include "core/install/unpack.h"
#include "core/install/write_failure.h"
#include "core/log.h"
#include "core/name_rule.h"
#include "core/rename_folder.h"
#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

namespace {

// The length header as a number, when it is one.
std::optional<std::uint64_t> announced_length(const std::optional<std::string>& header) {
    if (!header || header->empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const char* end = header->data() + header->size();
    const auto [last, error] = std::from_chars(header->data(), end, value);
    // from_chars must consume the whole header: "1234" gives 1234, while "12a", " 12", a sign or a
    // value above 2^64−1 (out of range) all give nothing, which later fails the first piece.
    if (error != std::errc() || last != end) {
        return std::nullopt;
    }
    return value;
}

// Receives the body into the transfer file and reports the progress; its
// failures are the platform's HTTPS client's, texts.
struct Download {
    std::filesystem::path transfer_file;
    const InstallReport* report = nullptr;
    // Set when the final status is not 200; the GET then ends without error, and install_version
    // reports server_down instead of a failure.
    bool server_down = false;
    std::optional<platform::FileWriter> file;
    std::optional<std::uint64_t> total;
    std::uint64_t count = 0;
    // Starts as the title shown before any byte arrives; download_progress always writes one
    // decimal ("Chargement 0.0%"), so the first piece always differs from it and is reported.
    DownloadProgress shown{0, first_download_title};

    std::expected<bool, std::string> on_response(long status,
                                                 const std::optional<std::string>& length) {
        if (status != 200) {
            server_down = true;
            return false;
        }
        log_line("Server disponible et fichier trouvé");
        log_line("le fichier fais: " + length.value_or("None") + " octes");
        total = announced_length(length);
        // The transfer file an earlier install left may still be held by
        // a virus scanner or a backup tool: the open waits for it a while.
        auto opened = platform::open_file_to_write(transfer_file);
        if (!opened) {
            return std::unexpected(write_failure(transfer_file, opened.error()));
        }
        file.emplace(std::move(*opened));
        return true;
    }

    std::expected<void, std::string> on_piece(std::string_view piece) {
        if (auto written = file->write(piece); !written) {
            return std::unexpected(write_failure(transfer_file, written.error()));
        }
        count += piece.size();
        // Checked after the write, so the piece is already on disk; with no usable length the
        // writer is dropped and the transfer fails, since download_progress needs a total above
        // zero.
        if (!total || *total == 0) {
            file.reset();
            return std::unexpected(std::string(
                "the server announced no content-length, so the progress cannot be computed"));
        }
        DownloadProgress now = download_progress(count, *total);
        // Only a change in the rounded bar or in the title calls progress. With a total of 4096,
        // 512 bytes give 12.5 %, bar 12 and "Chargement 12.5%"; later pieces within the same tenth
        // of a percent report nothing.
        if (now.bar != shown.bar || now.title != shown.title) {
            shown = std::move(now);
            if (report->progress) {
                report->progress(shown);
            }
        }
        return {};
    }

    Result<void> finish() {
        // No file means on_response never opened one.
        if (!file) {
            return fail("cannot write " + utf8_from_path(transfer_file));
        }
        if (auto closed = file->close(); !closed) {
            return fail(write_failure(transfer_file, closed.error()));
        }
        return {};
    }
};

// The unpacked tag folder takes the chosen name, which must be free (a
// rename onto an empty folder would otherwise succeed and hide it).
Result<void> rename_tag_folder(const std::filesystem::path& store, const InstallRequest& request) {
    const std::filesystem::path from = store / path_from_utf8(request.tag);
    const std::filesystem::path to = store / path_from_utf8(request.name);
    std::error_code error;
    if (!std::filesystem::is_directory(from, error)) {
        return fail("the archive held no folder " + request.tag + " to rename to " + request.name);
    }
    // Same name: the folder found above is already in place.
    if (request.tag == request.name) {
        return {};
    }
    const bool taken = anything_at(to);
    // Where names ignore case, "V1.08" for "v1.08" is the same folder.
    if (taken && !std::filesystem::equivalent(from, to, error)) {
        return fail("the name " + request.name + " is already taken in the version store");
    }
    // A virus scanner looks at the freshly unpacked UNDERTALE.exe, and while
    // it holds the file Windows does not move its folder: the rename waits
    // for it a while (rename_folder).
    return taken ? respell_folder(from, to) : rename_folder(from, to);
}

// Logs the error and hands its text to the report's failed callback, for failures while the
// download window is still open.
InstallEnd failed_with_window(const InstallReport& report, const Error& error) {
    log_failure("install", error);
    if (report.failed) {
        report.failed(error.message);
    }
    return InstallEnd::failed;
}

InstallEnd cancelled() {
    log_line("install cancelled");
    return InstallEnd::cancelled;
}

}  // namespace

Result<void> check_install_request(const InstallRequest& request) {
    if (auto checked = check_name(request.name); !checked) {
        return checked;
    }
    return check_name(request.tag);
}

InstallEnd install_version(const Folders& folders, const InstallRequest& request,
                           const InstallSettings& settings, const InstallReport& report,
                           std::stop_token stop) {
    if (auto checked = check_install_request(request); !checked) {
        return failed_with_window(report, checked.error());
    }
    Download download;
    download.transfer_file = folders.var_launcher_path / path_from_utf8(transfer_file_name);
    download.report = &report;
    platform::HttpsResponseHandler handler;
    handler.on_response = [&](long status, const std::optional<std::string>& length) {
        return download.on_response(status, length);
    };
    handler.on_piece = [&](std::string_view piece) { return download.on_piece(piece); };

    auto received = platform::https_get(download_address(settings.release_base, request.tag),
                                        settings.trusted_roots_pem, handler, stop);
    // Stop is checked before the GET's result, so a transfer ended by a stop request counts as
    // cancelled, not as a failure.
    if (stop.stop_requested()) {
        return cancelled();
    }
    if (!received) {
        return failed_with_window(report, Error{received.error(), {}});
    }
    // Comes after the result check: a non-200 status ends the GET without error, so only this flag
    // tells it apart, and no file was opened.
    if (download.server_down) {
        log_line("serveur down");
        if (report.close_window) {
            report.close_window();
        }
        return InstallEnd::server_down;
    }
    // A failure to close the transfer file surfaces here, while the window is still open.
    if (auto closed = download.finish(); !closed) {
        return failed_with_window(report, closed.error());
    }
    log_line("fichier télécharger");

    auto unpacked = unpack_archive(download.transfer_file, folders.Launcher_version_dir,
                                   settings.windows_entry_rules, stop);
    if (stop.stop_requested()) {
        return cancelled();
    }
    if (!unpacked) {
        return failed_with_window(report, unpacked.error());
    }
    log_line("Fini");
    // The window closes before the rename, so a rename failure is only logged and never reaches
    // the failed callback.
    if (report.close_window) {
        report.close_window();
    }

    if (auto renamed = rename_tag_folder(folders.Launcher_version_dir, request); !renamed) {
        log_failure("install", renamed.error());
        return InstallEnd::failed;
    }
    if (report.refresh) {
        report.refresh();
    }
    return InstallEnd::installed;
}

}  // namespace core
