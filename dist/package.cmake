# make package: a Debian package of what `make install` installs, made by CPack
# (included from the top level, so that the package target and CPackConfig.cmake
# belong to the whole build). The dependencies are found by dpkg-shlibdeps.
set(SIG_PACKAGE_MAINTAINER "sig2920 developers <sig2920@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sig2920)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "console toolchain for the Intel 2920 signal processor")
set(CPACK_PACKAGE_DESCRIPTION
    "An assembler (sigasm), a disassembler (sigdis), a full-screen simulator (sigsim)\n\
and a batch runner (sigrun) for programs of the Intel 2920 analog signal processor.\n\
Sources are DOS text in the CP866 code page; the messages are Russian, shown in\n\
UTF-8 or CP866 as the locale says. With man pages, bash completion and Vim\n\
syntax, file-type and compiler files.")
set(CPACK_PACKAGE_CONTACT "${SIG_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SIG_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, vim")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # sig2920_VERSION_ARCH.deb
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
