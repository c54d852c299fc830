// For tests: the WinHTTP of older Windows, which refuses secure protocol
// flags it does not know. Windows 10 and earlier know no TLS 1.3 flag;
// Windows 7 without its update KB3140245 knows none for TLS 1.1 or 1.2.
// Wine's WinHTTP takes every flag, so the tests make the refusal here;
// https_windows.cpp asks before it sets the protocols.
#pragma once

namespace platform::faults {

enum class NewestTlsFlag {
    tls_1_3,  // every flag taken, as Wine and Windows 11 do
    tls_1_2,  // the TLS 1.3 flag refused
    tls_1_0,  // the TLS 1.1, 1.2 and 1.3 flags refused
};

// From this call on WinHTTP takes no flag newer than `newest`.
void refuse_tls_flags_after(NewestTlsFlag newest);

// For the platform's HTTPS: the newest flag taken.
NewestTlsFlag newest_tls_flag();

}  // namespace platform::faults
