// SettingDefaults: the settings read in more than one place (a reader, the settings dialog, the limits of
// SettingRanges, a window showing them), one row each with the value read when the key is absent. Every reader
// takes its key and default from here, so a default changed here changes everywhere it shows.
// Constants only; any thread.
#pragma once

struct NumberSetting {
    const char* key;    // "/Transport/PingInterval"
    long defaultValue;  // the value read when the key is absent
};

struct TextSetting {
    const char* key;
    const char* defaultValue;
};

struct FlagSetting {
    const char* key;
    bool defaultValue;
};

class SettingDefaults {
public:
    // The server ping period and time-out, in seconds.
    static constexpr NumberSetting pingInterval{"/Transport/PingInterval", 3};
    static constexpr NumberSetting pingTimeout{"/Transport/PingTimeout", 10};
    // Messages at least this long (bytes) are sent compressed.
    static constexpr NumberSetting compressionLimit{"/Transport/CompressionLimit", 384};
    // The refresh of the lookups, and the DNS service discovery's browse wait and resolution wait, in seconds.
    static constexpr NumberSetting autoRefreshLookupPeriod{"/General/AutoRefreshLookupPeriod", 30};
    static constexpr NumberSetting bonjourLookupTimeout{"/General/BonjourLookupTimeout", 4};
    static constexpr NumberSetting bonjourResolverTimeout{"/General/BonjourResolverTimeout", 2};
    // The delay before an automatic use and before its retry, in seconds; stored as text ("5s" is 5).
    static constexpr NumberSetting autoUseDelay{"/General/AutoUseDelaySec", 0};
    static constexpr NumberSetting retryAutoUseDelay{"/General/RetryAutoUseDelaySec", 2};
    // The ports of the manual server list offered with TLS.
    static constexpr TextSetting sslPort{"/General/SSLPort", "7574"};
    // The main window and its tree.
    static constexpr FlagSetting autoExpandTree{"/General/AutoExpandTree", true};
    static constexpr FlagSetting autoMinimize{"/General/AutoMinimize", false};
    static constexpr FlagSetting alwaysOnTop{"/General/AlwaysOnTop", false};
};
