# cmake -DWXS=<pim2nb0.wxs> -DVERSION=<x.y.z> -DARCH=<x86_64|x86> -DFILES=<folder>
#       -DOUTPUT=<.msi> -DSOURCE_DATE_EPOCH=<seconds> [-DWIXL=... -DMSIBUILD=... -DFAKETIME=...] -P msi.cmake
#
# Builds the Windows installer from packaging/windows/pim2nb0.wxs and the
# folder of pim2nb0.exe and README.txt, with wixl, then with msibuild adds
# what wixl can't write: the PATH entry (the Environment table and its two
# actions), the upgrade of the same version, and a summary that is the same
# at each build. Of a version, two
# builds give the same bytes: the product code comes from the version and the
# processor, the package code too (wixl would draw one at random), and wixl, which writes
# the time it runs as the package's creation time, runs at the release's
# time under faketime.
cmake_minimum_required(VERSION 3.25)

foreach(tool wixl msibuild faketime)
  string(TOUPPER ${tool} variable)
  if(NOT ${variable})
    find_program(${variable} ${tool} REQUIRED)
  endif()
endforeach()
foreach(input WXS VERSION ARCH FILES OUTPUT SOURCE_DATE_EPOCH)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "msi.cmake: -D${input}=... missing")
  endif()
endforeach()

# The installer refuses a Windows older than the program's oldest.
include(${CMAKE_CURRENT_LIST_DIR}/windows-oldest.cmake)
math(EXPR oldest_version_nt "${PIM2NB0_WINDOWS_MAJOR} * 100 + ${PIM2NB0_WINDOWS_MINOR}")

# Derived from the upgrade code, which the .wxs holds for all versions.
file(READ ${WXS} wxs)
if(NOT wxs MATCHES "UpgradeCode=\"([0-9A-F-]+)\"")
  message(FATAL_ERROR "${WXS}: no UpgradeCode")
endif()
set(upgrade_code ${CMAKE_MATCH_1})
# Windows Installer's names of the processor; the x86_64 codes are those of
# the versions before the x86 installer.
if(ARCH STREQUAL "x86_64")
  set(wixl_arch x64)
  set(platform x64)
  set(code_suffix "")
elseif(ARCH STREQUAL "x86")
  set(wixl_arch x86)
  set(platform Intel)
  set(code_suffix " x86")
else()
  message(FATAL_ERROR "msi.cmake: ARCH is x86_64 or x86, not \"${ARCH}\"")
endif()
string(UUID product_code NAMESPACE ${upgrade_code} NAME "product ${VERSION}${code_suffix}"
  TYPE SHA1 UPPER)
string(UUID package_code NAMESPACE ${upgrade_code} NAME "package ${VERSION}${code_suffix}"
  TYPE SHA1 UPPER)

# Every file, and so the cabinet, with the release's time.
execute_process(COMMAND date -u -d @${SOURCE_DATE_EPOCH} "+%Y-%m-%d %H:%M:%S"
  OUTPUT_VARIABLE release_time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND touch -d "${release_time} UTC" ${FILES}/pim2nb0.exe ${FILES}/README.txt
  COMMAND_ERROR_IS_FATAL ANY)

set(work ${OUTPUT}.work)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(frozen ${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} "${release_time}")
execute_process(COMMAND ${frozen} ${WIXL} --arch ${wixl_arch} -D Version=${VERSION}
    -D "ProductCode=${product_code}" -D Arch=${ARCH} -D "OldestWindows=${PIM2NB0_WINDOWS_OLDEST}"
    -D OldestVersionNT=${oldest_version_nt} -D OldestServicePack=${PIM2NB0_WINDOWS_SERVICE_PACK}
    -o ${work}/pim2nb0.msi ${WXS}
  WORKING_DIRECTORY ${FILES}
  COMMAND_ERROR_IS_FATAL ANY)

# The user's PATH gets the folder at its end ("[~];" before it), and loses it
# at the uninstall ("-"), the entries before it kept in their order.
file(WRITE ${work}/Environment.idt
  "Environment\tName\tValue\tComponent_\n"
  "s72\tl255\tL255\ts72\n"
  "Environment\tEnvironment\n"
  "Path\t=-PATH\t[~];[INSTALLDIR]\tProgram\n")
execute_process(COMMAND ${frozen} ${MSIBUILD} ${work}/pim2nb0.msi -i ${work}/Environment.idt
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
    # Versions up to this one replaced, this one too: the x86_64 and the x86
    # installer replace each other (wixl can't say AllowSameVersionUpgrades).
    # (libmsi has no UPDATE): 513 is the features migrated, the version
    # itself included.
    -q "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'"
    -q "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) VALUES ('{${upgrade_code}}', '${VERSION}', 513, 'WIX_UPGRADE_DETECTED')"
    -s "pim2nb0" "pim2nb0 developers" "${platform};1033" "{${package_code}}"
  COMMAND_ERROR_IS_FATAL ANY)
file(RENAME ${work}/pim2nb0.msi ${OUTPUT})
file(REMOVE_RECURSE ${work})
