#pragma once

#include <QString>

// The vocabulary that Qarn shares with the management processor, the update manager and the host.
// The constants are inline, so a table at namespace scope in any file may be built from them.

namespace QarnVersion {
inline constexpr int Major = 2;
inline constexpr int Minor = 3;
inline constexpr int Patch = 6;
inline constexpr int Build = 30;
inline const QString Number = "2.3.6.0";
/// As it stands in log banners and in the health log, quotes included.
inline const QString LogText = R"(2.3.6.0."30".2532.x64)";
} // namespace QarnVersion

// Fixed places on the host
inline const QString SERVICE_PID_FILE = "/var/run/qarnd.pid";
inline const QString VMEDIA_MOUNT_POINT = "/media/zqvqarnvmediaiso";

// Core names
inline const QString AESKEY_FILE = "//qarn_aes";
inline const QString HIGHSECURITYMODE_CREDENTIALS = "highsecurity_mode_credentials";
inline const QString HIGHSECURITYMODE_SESSIONID = "highsecurity_mode_sessionid";
inline const QString QARN_INSTALL_PATH = "/opt/qarn/";
inline const QString REPLACINGSTRING = "<********>";
inline const QString REGEX_URI_CHECK = "htt[ps]+://.*:.*@.*";

// Namespaces. Paths that begin with "../" are relative to the folder of the executable.
inline const QString ZQVQARN_JSON = "../schemas/QARN.json";
inline const QString ZQVTOOLS_NS = "ZQVQARN";
inline const QString ZQVTOOLS_SETTINGS_NS = "Settings";
inline const QString ZQVTOOLS_DEPLOY_RESULTS_NS = "DeployResults";
inline const QString ZQVTOOLS_SYSTEM_INVENTORY_NS = "SystemInventory";
inline const QString OS_SETTINGS_NS = "ZqvServerSettings";
inline const QString OS_FWSETTINGS_NS = "firmwaredriverbaselinesettings";
inline const QString OS_TDTASKSETTINGS_NS = "tdtasksettings";
inline const QString ZQVTOOLS_TASKSETTINGS_NS = "tasksettings";
inline const QString WEXO_TASK_QUEUE = "updatetaskqueue";

// Queue queries and security states
inline const QString EXPANDED_WEXO_TASK_QUEUE_QUERY = "/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=.";
inline const QString EXPANDED_WEXO_COMPONENT_QUEUE_QUERY =
    "/redfish/v1/UpdateService/ComponentRepository/?$expand=.";
inline const QString SECURITY_SERVICE_STATE = "SecurityState";
inline const QString SECURITY_SERVICE_STATE_HIGHSECURITY = "HighSecurity";
inline const QString SECURITY_SERVICE_STATE_SUITEB = "SuiteB";
inline const QString SECURITY_SERVICE_STATE_FIPS = "FIPS";

// Staging
inline const QString STAGING_DIRECTORY_NAME = "stagingdirectory";
inline const QString INSTALL_SET_FILE_NAME = "installset.json";

// The external REST tool and the installed registry files
inline const QString ZQVBLOBEXENAME = "zqvblob";
inline const QString ZQVREST_LOG_FILE_LOCATION_LINUX = "/opt/qarn/rest/usr/sbin/";
inline const QString REST_BINARY_LOCATION_LINUX = "/opt/qarn/rest/usr/sbin/wexorest";
inline const QString REST_POST = "rawpost";
inline const QString REST_GET = "rawget";
inline const QString REST_PATCH = "rawpatch";
inline const QString REST_DELETE = "rawdelete";
inline const QString REST_PUT = "rawput";
inline const QString REST_ZQVGOOEY = "zqvgooey";
inline const QString REST_DOWNLOADCOMP = "downloadcomp";
inline const QString REST_OUTDIR = "--outdir";
inline const QString REST_COMMAND_ARG = "-e";
inline const QString REST_COMMAND_ARG_BINFILE = "--binfile";
inline const QString PAYLOAD_ARG = "-f";
inline const QString PAYLOAD_FILENAME = "JsonPayload";
inline const QString REGISTRY_EN = "../schemas/QARNRegistryEN_Redfish.json";
inline const QString REGISTRY_SEQUENCE = "../schemas/QARNRegisterSequence.json";
inline const QString CONTENT_ARG = "-c";
inline const QString CONTENT_TYPE_VALUE = "application/json";

// Path segments and legacy REST locations
inline const QString ZQVTOOLS_URI_END_LEGACY = "/zqvqarn";
inline const QString ZQVTOOLS_URI_END_REDFISH = "/zqvqarn/";
inline const QString OS_SETTINGS_URI_END_LEGACY = "/zqvserversettings";
inline const QString OS_SETTINGS_URI_END_REDFISH = "/zqvserversettings/";
inline const QString REST_URI = " /rest/v1 ";
inline const QString PROVIDER_URI = "/rest/v1/Providers";
inline const QString MANAGER_URI = "/rest/v1/Managers";
inline const QString SYSTEMS_URI = "/rest/v1/Systems";

// Registry store, schema store and Redfish locations
inline const QString ZQVTOOLS_REGISTRY_PATH_EN = "/rest/v1/registrystore/registries/en/qarnreg.2.3.6";
inline const QString ZQVTOOLS_REGISTRY_PATH_JP = "/rest/v1/registrystore/registries/jp/qarnreg.2.3.6";
inline const QString ZQVTOOLS_SCHEMA_ZQVTOOLS_NS = "/rest/v1/schemastore/en/qarn.2.3.6";
inline const QString ZQVTOOLS_SCHEMA_ZQVTOOLS_SETTINGS_NS = "/rest/v1/schemastore/en/qarnsettings.2.3.6";
inline const QString ZQVTOOLS_SCHEMA_ZQVTOOLS_DEPLOYRESULTS_NS =
    "/rest/v1/schemastore/en/qarndeployresults.2.3.6";
inline const QString ZQVTOOLS_SCHEMA_ZQVTOOLS_INVENTORYRESULTS_NS =
    "/rest/v1/schemastore/en/qarnsysteminventory.2.3.6";
inline const QString UPDATETASKQUEUE_URI = "/redfish/v1/updateService/updatetaskqueue/";
inline const QString EXPANDED_UPDATETASKQUEUE_URI = "/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=.";
inline const QString EXPANDED_COMPONENTQUEUE_URI = "/redfish/v1/UpdateService/ComponentRepository/?$expand=.";
inline const QString SECURITY_SERVICE_URI = "/redfish/v1/Managers/1/SecurityService/";
inline const QString SESSIONS_URI = "/redfish/v1/Sessions/";
inline const QString ZQVTOOLS_URI_END = "/zqvqarn";
inline const QString OS_SETTINGS_URI_END = "/zqvserversettings";

// JSON keys and values
inline const QString LINKS_TAG = "links";
inline const QString VIRTUAL_MEDIA = "VirtualMedia";
inline const QString MEDIA_TYPES = "MediaTypes";
inline const QString MEDIA_INSERTED = "Inserted";
inline const QString MEMBER_TAG = "Member";
inline const QString MEMBERS_TAG = "Members";
inline const QString RESOURCES_TAG = "Resources";
inline const QString HREF_TAG = "href";
inline const QString TYPE_TAG = "Type";
inline const QString FIRMWARE_TAG = "Firmware";
inline const QString CURRENT_TAG = "Current";
inline const QString VERSIONSTRING_TAG = "VersionString";
inline const QString FIRMWARE_VERSION_TAG = "FirmwareVersion";
inline const QString REGSEQ_TAG = "RegisterSequence";
inline const QString TRUSTEDMODULES_TAG = "TrustedModules";
inline const QString OEM_TAG = "Oem";
inline const QString STATUS_TAG = "Status";
inline const QString TPM_STATE_TAG = "State";
inline const QString PRESENT_AND_ENABLED = "PresentEnabled";
inline const QString TPM_STATE_ENABLED = "Enabled";
inline const QString ODATA_ID = "@odata.id";
inline const QString ODATA_TYPE = "@odata.type";

// The management processor's firmware text: generation, then version
inline const QString REGEX_WEXO_VERSION = R"(Wexo ([45]) v([0-9]+\.[0-9][0-9]))";

// File cache keys of the REST layer
inline const QString NAXO_FILE_CACHE_ENTRY_ZQVQARN_NAME_SPACE_REF = "zqvqarnNSRef";
inline const QString NAXO_FILE_CACHE_ENTRY_TD_NAME_SPACE_REF = "tdNSRef";
inline const QString NAXO_FILE_CACHE_ENTRY_ZQVQARN_PROVIDER_URL = "zqvqarnProviderURL";
inline const QString NAXO_FILE_CACHE_ENTRY_WEXO_FW_VERSION = "WexoFWVersion";
inline const QString NAXO_FILE_CACHE_ENTRY_WEXO_TYPE = "WexoType";
inline const QString NAXO_FILE_CACHE_ENTRY_ZQVQARN_PROVIDER_TYPE = "zqvqarnProviderType";

// The external REST tool on other platforms
inline const QString ZQVREST_BINARY_FILE = "../rest/wexorest.exe";

// Task settings
inline const QString ZQVQARN_TASKSETTINGS_JSON = "../schemas/QARNTasksettings.json";

// Verbs of the in-band Redfish wrapper
inline const QString RESTPOST = "rawpost";
inline const QString RESTGET = "rawget";
inline const QString RESTPATCH = "rawpatch";
inline const QString RESTDELETE = "rawdelete";
inline const QString RESTPUT = "rawput";
inline const QString RESTDOWNLOADCOMP = "downloadcomp";
inline const QString RESTGOOEY = "zqvgooey";

// Results of a component update
inline const QString UpdateFailed = "UpdateFailed";
inline const QString UpdateSuccess = "SuccessFeedback";
inline const QString UpdateSuccessOnly = "Success";
inline const QString UpdateRebootRequired = "SystemResetRequired";
inline const QString UpdateDeviceResetRequired = "DeviceResetRequired";
inline const QString UpToDate = "AlreadyUpToDate";
inline const QString UpdateRepositoryUnavailable = "UpdateRepositoryUnavailable";
inline const QString UpdateNotApplicable = "UpdateNotApplicable";
inline const QString UpdateBadParameter = "UpdateBadParameter";
inline const QString UpdateInvalidOS = "UpdateInvalidOS";
inline const QString UpdateInvalidFile = "UpdateInvalidFile";
inline const QString UpdateResetRequired = "ResetRequired";
inline const QString UpdateCancelled = "UpdateCancelled";
inline const QString UpdateAlreadyInProgress = "UpdateAlreadyInProgress";
inline const QString UpdateDependencyFailure = "UpdateDependencyFailure";
inline const QString UpdateInternalError = "InternalError";
inline const QString FWFlashTPMOverrideEnabled = "FWFlashTPMOverrideEnabled";

// Component installation
inline const QString gFwRPMExecParams = "-Uvh --noscripts --nodeps --replacefiles --replacepkgs";
inline const QString gzqvsetupParams = "-s";
inline const QString gwindowsCompParams = "/s";
inline const QString gSwZIPExecParams = "software vib install";
inline const QString gFwZIPExecParams = "-s -f";
inline const QString validateVIBCommand = "esxcli software sources vib list -d";
inline const QString GORV_LOG_FILE = "/var/gorv/Component.log";
inline const QString GORV_LOG_DIR = "/var/gorv";
inline const QString RPM_REBOOT_REQUIRED_FLAG = "/var/gorv/vyrn-rpm-reboot-required";
inline const QString RPM_EXECUTE_SHELL_SCRIPT = "rpmselfupdate.sh";
inline const QString CONSOLE_OUTPUT_LOG = "consolelog.log";
inline const QString LOG_ENTRY_TAG = "\n=============== Qarn Installation Log ===============\n";
inline const QString LOG_END_TAG = "\n==================================================================\n";
inline const QString NO_LOG_TAG = "\nError: Update log is not generated by component.\n";

// Shell redirections
inline const QString DEV_NULL_REDIRECT = "/dev/null";
inline const QString REDIRECT_STANDARD_OUT = "2>&1";

// Verification of component signatures
inline const QString SHA512SUM = "sha512sum -c";
inline const QString SHA_EXT = ".sha512";
inline const QString TOUCH_OPTIONS = "--touch";
inline const QString ZQVBRELO = "zqvbrelo";
inline const QString BRELO = "brelo";
inline const QString DORLO = "dorlo";
inline const QString RPM_COMMAND = "rpm";
inline const QString IMPORT_OPTION = "--import";
inline const QString TAR_COMMAND = "tar";
inline const QString TAR_OPTIONS = "-xvf";
inline const QString CHECKSIG = "--checksig";
inline const QString QPI = "-qpi";
inline const QString QI = "-qi";
inline const QString QA = "-qa";
inline const QString Q = "-q";
inline const QString QA_GREP = "-qa | grep";
inline const QString GREP_SIGNATURE = "| grep -i signature";
inline const QString GPG_KEY_FILE = ".GPGimportkeys";
inline const QString GPG_GPGKEY = "gpg-pubkey";
inline const QString RPM_CHECKSIG_REGEX = R"(^(.*\.rpm):((?!NOT OK)[\s\S])*OK$)";

// The update manager's files; the debranded edition has names of its own
inline const QString ZQVBRELOBINARY = "zqvbrelo_bin_x64";
inline const QString ZQVBRELOBINARY_DEBRANDED = "brelo_bin_x64";
inline const QString GATHERLOGS_SCRIPT = "gatherlogs.sh";
inline const QString ZQVONCFGNAME = "zqvoncfg";
inline const QString ZQVBRELODROPTABLE = "zqvbrelo_drop_table_x64";
inline const QString ZQVBRELOMIGRATION = "zqvbrelo_migration_x64";
inline const QString ZQVBRELODROPTABLE_DEBRANDED = "brelo_drop_table_x64";
inline const QString ZQVBRELOMIGRATION_DEBRANDED = "brelo_migration_x64";
inline const QString ZQVONCFGDLLNAME = "libzqvoncfg64.so";
inline const QString ZQVBRELOBUILDFILENAME = "*brelo*_b*.txt";

// The update manager's options
inline const QString ZQVBRELO_INPUT_FILE = "-inputfile";
inline const QString ZQVBRELO_INPUT_FILE_ENC = "-inputfileenc";
inline const QString ZQVBRELO_IGNORE_WARN = "-ignore_warnings";
inline const QString ZQVBRELO_OPTIONAL_SNMP = "-use_snmp";
inline const QString ZQVBRELO_BINARY_SILENT = "-s";
inline const QString ZQVBRELO_VERSION = "-v";
inline const QString ZQVBRELO_OVERRIDE_DB = "-overridedb";
inline const QString ZQVBRELO_TPMBYPASS = "-tpmbypass";
inline const QString ZQVBRELO_IGNORETPM = "-ignore_tpm";

// Lines and keys of the update manager's input file
inline const QString ZQVBRELO_USE_LOC = "SOURCEPATH=";
inline const QString ZQVBRELO_INSTALL_REP = "INSTALLED_REPORT=YES";
inline const QString ZQVBRELO_COMBINED_REP = "COMBINED_REPORT=YES";
inline const QString ZQVBRELO_SILENT = "SILENT=YES";
inline const QString ZQVBRELO_REWRITE = "REWRITE=YES";
inline const QString ZQVBRELO_DOWNGRADE = "DOWNGRADE=YES";
inline const QString ZQVBRELO_FORCE_FW = "FORCEROM=YES";
inline const QString ZQVBRELO_FORCE_SW = "FORCESOFTWARE=YES";
inline const QString ZQVBRELO_FORCE_ALL = "FORCEALL=YES";
inline const QString BRELO_INPUTFILE_SECTION_TARGETS = "[TARGETS]";
inline const QString BRELO_INPUTFILE_HOST = "HOST=localhost";
inline const QString BRELO_INPUTFILE_USECURRENTCREDENTIAL = "USECURRENTCREDENTIAL=YES";
inline const QString BRELO_INPUTFILE_SECTION_END = "[END]";
inline const QString BRELO_INPUTFILE_OPTION_WEXO_USERNAME = "WEXO_USERNAME";
inline const QString BRELO_INPUTFILE_OPTION_WEXO_PASSWORD = "WEXO_PASSWORD";
inline const QString ZQVBRELO_OPTIONAL_WMI = "USEWMI=YES";
inline const QString ZQVBRELO_OPTIONAL_KUVO = "USEKUVO=YES";
inline const QString ZQVBRELO_OPTIONAL_NOMGMT = "NOMGMT=YES";
inline const QString ZQVBRELO_REBOOT_ALWAYS = "REBOOTALLOWED=YES";
inline const QString ZQVBRELO_REBOOT_MSG = "REBOOTMESSAGE=";
inline const QString ZQVBRELO_REBOOT_DELAY = "REBOOTDELAY=";

// The update manager's input files, display name and report folder
inline const QString ZQVBRELO_INPUT_FILENAME_STAGE = "stageinputfile.txt";
inline const QString ZQVBRELO_INPUT_FILENAME_DEPLOY = "deployinputfile.txt";
inline const QString ZQVBRELO_INPUT_FILENAME_VERIFY = "verifyinputfile.txt";
inline const QString ZQVBRELO_DESC = "Brelo";
inline const QString ZQVBRELO_TEMP_LOCATION_LINUX = "/tmp/ZQVBRELO/localhost/";

// Help text and exported files
inline const QString HELP_FILE_NAME = "../doc/OnDemandHelp.txt";
inline const QString EXPORT_CONFIG_DEFAULT_FILE_NAME = "QarnConfiguration";
inline const QString EXPORT_SYSTEM_INVENTORY_FILE_NAME = "ExportedSystemInventoryData.json";

// Qarn's own executable
inline const QString ZQVQARNNAME = "qarn";
inline const QString ZQVQARNVERIFY = "-verify";

// Patterns for the server's product name
inline const QString REGEX_SYSTEM_GENERATION = R"((Yrk\s*\d+))";
inline const QString REGEX_PRODUCT_NAME = "Product Name: *(.+)";

// Actuator bundles
inline const QString REGEX_BIOS = "(biosActuatorZIP[0-9]*)";
inline const QString REGEX_STORAGE = "(localStorageActuatorZIP[0-9]*)";
inline const QString LOCALSTORAGE_ACTUATOR_ZIP = "localStorageActuatorZIP";
inline const QString BIOS_ACTUATOR_ZIP = "biosActuatorZIP";
inline const QString BIOS_ACTUATOR_ZIP_SIG = "biosActuatorZIP.sig";
inline const QString LOCALSTORAGE_ACTUATOR_ZIP_SIG = "localStorageActuatorZIP.sig";
