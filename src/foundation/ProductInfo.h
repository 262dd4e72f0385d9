// Product identity texts used in messages, logs and the command line.
#pragma once

namespace ProductInfo {
constexpr const char* clientName = "Quorvane Client";
constexpr const char* version = "5.4.7";
constexpr const char* serviceName = "Quorvane Client USB Sharing";
}  // namespace ProductInfo
