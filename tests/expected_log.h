// The log bytes the tests expect of a migration: one record as it lands in
// the file, and the agent closing texts that several test layers compare.

#ifndef REGATE_TESTS_EXPECTED_LOG_H_
#define REGATE_TESTS_EXPECTED_LOG_H_

#include <string>

// The bytes one log record leaves in the file: LF written as CR LF, then a
// blank and CR LF.
inline std::string Rec(const std::string& message) {
  std::string bytes;
  for (char c : message) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes + " \r\n";
}

// A new load string of the IP gateway; `form` is HOSTADDRESS or HOSTNAME.
inline std::string NewGw(const std::string& form, const std::string& host,
                         const std::string& queue) {
  return "QORAGW PORT=LPR " + form + "=" + host +
         " SPOLL=60 GETCOMMUNITYSTRING=tessel PRINTERNAME=" + queue;
}

// The closing text of a converted agent (outcome 0).
inline std::string Done(const std::string& newGw) {
  return Rec("New GW: " + newGw + "\r\nNew PH: \r\nPA Conversion Complete.\r\n");
}

// The closing texts of a failure (outcome below 0), of a load string without
// a gateway (4) and of another vendor's module (1).
inline const std::string kFailedText =
    Rec("A failure occured while converting the gateway load strings for this PA. \r\nPlease check "
        "the load strings and update them manually if needed.\r\n");
inline const std::string kNoGatewayText =
    Rec("There is no Gateway is configured for this PA.\r\n  The Printer Control Snapin was not "
        "modified.\r\n  The gateway for this PA was not updated.\r\n");
inline const std::string kOtherModuleText =
    Rec("The gateway for this PA was not updated because this gateway type was not selected for "
        "conversion.\r\n");

// A run's banners, as records.
inline std::string StartBannerRec(const std::string& family) {
  return Rec("\n\n=========================Start of Logging for " + family + ".SRX============================");
}
inline const std::string kEndBannerRec =
    Rec("\n\n=========================End of Logging============================");

// The whole block of an agent of another vendor's module.
inline std::string OtherModuleBlock(const std::string& name) {
  return Rec("Printer Agent: " + name) + Rec("PDS Executable Parameter: TOLGATE ADDR=1.2.3.4") +
         Rec("QORA Gateway SRX: TOLGATE") + kOtherModuleText;
}

#endif  // REGATE_TESTS_EXPECTED_LOG_H_
