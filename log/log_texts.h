// The texts of the migration log that regatectl reads back, defined once:
// the migration writes them from here and regatectl's log reader classifies
// records by them. A change here changes both sides together.
//
// Pieces that are joined to other literals at compile time (a failing
// call's name and its tail, a start banner's family) are macros so that
// the joined text stays one literal; everything else is a constant.

#ifndef REGATE_LOG_LOG_TEXTS_H_
#define REGATE_LOG_LOG_TEXTS_H_

// ---- Banners ----------------------------------------------------------------------

#define REGATE_LOG_START_BANNER_HEAD "\n\n=========================Start of Logging for "
#define REGATE_LOG_START_BANNER_TAIL ".SRX============================"
// The start banner of a run of the family `family` ("ZEBGATE", "TOLGATE").
#define REGATE_LOG_START_BANNER(family) REGATE_LOG_START_BANNER_HEAD family REGATE_LOG_START_BANNER_TAIL

constexpr char kLogStartBannerHead[] = REGATE_LOG_START_BANNER_HEAD;
constexpr char kLogStartBannerTail[] = REGATE_LOG_START_BANNER_TAIL;
constexpr char kLogEndBanner[] =
    "\n\n=========================End of Logging============================";

// ---- The connection ---------------------------------------------------------------

constexpr char kLogNotReached[] =
    "Error occurred accessing the QORAM. Be sure that the manager's fully "
    "qualified name and tree are entered correctly.";
// The head of the record that tells that the agents could not be enumerated.
#define REGATE_LOG_ENUMERATION_FAILED_HEAD "Trelvo error.....:"
constexpr char kLogEnumerationFailedHead[] = REGATE_LOG_ENUMERATION_FAILED_HEAD;

// ---- Failing calls ----------------------------------------------------------------

// "<call> FAILED": a step failed and the run or the agent goes on.
#define REGATE_LOG_FAILED " FAILED"
constexpr char kLogFailedTail[] = REGATE_LOG_FAILED;
// "<call> \nContinuing with next PA": the agent stops at this call.
#define REGATE_LOG_CONTINUING_LINE "Continuing with next PA"
#define REGATE_LOG_CONTINUING " \n" REGATE_LOG_CONTINUING_LINE
constexpr char kLogContinuingTail[] = REGATE_LOG_CONTINUING;
constexpr char kLogBufferNotRemoved[] =
    "KVDPPsmDeleteMODObject \r\nPrinter Console Buffer attributes could not be removed.\r\n";

// ---- An agent's block -------------------------------------------------------------

constexpr char kLogCallbackStart[] = "Inside ObjInsCallBack....start";
constexpr char kLogCallbackEnd[] = "ObjInsCallback().... end";
constexpr char kLogAgentNameHead[] = "Printer Agent: ";
constexpr char kLogLoadStringHead[] = "PDS Executable Parameter: ";
constexpr char kLogModuleTokenHead[] = "QORA Gateway SRX: ";
#define REGATE_LOG_MIGRATING "   Migrating..."
constexpr char kLogMigrating[] = REGATE_LOG_MIGRATING;
constexpr char kLogConversionError[] = "Error in the conversion string";
// A port the queue tables do not know, per family and QTe indication.
constexpr char kLogQueueNoMatchZebQte[] = "ZEBGATE & QTE condition";
constexpr char kLogQueueNoMatchZebNormal[] = "ZEBGATE & NORMAL condition";
constexpr char kLogQueueNoMatchTolQte[] = "TOLGATE & QTE condition";
constexpr char kLogQueueNoMatchTolNormal[] = "TOLGATE & NORMAL condition";

// ---- Closing texts: one ends each agent's block, by outcome ------------------------

// Outcome 0: "New GW: <load string>\r\nNew PH: <ph>\r\nPA Conversion Complete.\r\n";
// an empty new load string tells an agent already converted.
constexpr char kLogConvertedHead[] = "New GW: ";
constexpr char kLogConvertedMiddle[] = "\r\nNew PH: ";
constexpr char kLogConvertedTail[] = "\r\nPA Conversion Complete.\r\n";
// Outcomes 1 to 6, and every negative outcome.
constexpr char kLogClosingOtherModule[] =
    "The gateway for this PA was not updated because this gateway type was not selected for "
    "conversion.\r\n";
constexpr char kLogClosingNotTcpIp[] =
    "This PA was not updated because it is not using the TCP-IP protocol.\r\n";
constexpr char kLogClosingSnapinOnly[] =
    "The defalt KVAdmin Printer Control Snapin was modified to use the Tolvex QORA Snapin.\r\n";
constexpr char kLogClosingNoGateway[] =
    "There is no Gateway is configured for this PA.\r\n"
    "  The Printer Control Snapin was not modified.\r\n"
    "  The gateway for this PA was not updated.\r\n";
constexpr char kLogClosingIncomplete[] =
    "The Gateway load string for this PA is not complete or has an incorect syntax.\r\n"
    "  The Printer Control Snapin was not modified.\r\n"
    "  The gateway for this PA was not updated.\r\n";
constexpr char kLogClosingUnknownSyntax[] =
    "Could not interpret the gateway syntax for this gatway.\r\n"
    "  If this is a valid syntax for this gateway \r\n"
    "  contact Veltrane Support to receive updates to this tool.\r\n"
    "  The gateway for this PA was not updated.\r\n";
constexpr char kLogClosingFailure[] =
    "A failure occured while converting the gateway load strings for this PA. \r\n"
    "Please check the load strings and update them manually if needed.\r\n";

#endif  // REGATE_LOG_LOG_TEXTS_H_
