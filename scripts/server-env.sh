# shellcheck shell=bash
# Sourced by the scripts that build the project or talk to a private MariaDB server (not run on its own).
#
# The MariaDB client and its library read a password, a host, a port and a socket from the
# environment; a user's own MYSQL_PWD would otherwise reach the private server's root and test
# user and fail their log-in. The scripts' own calls always say where to connect and as whom.
unset MYSQL_PWD MYSQL_HOST MYSQL_TCP_PORT MYSQL_UNIX_PORT MYSQL_HOME MARIADB_HOME MYSQL_TEST_LOGIN_FILE \
    MYSQL_GROUP_SUFFIX MARIADB_GROUP_SUFFIX MYSQL_PS1 MYSQL_HISTFILE MARIADB_PLUGIN_DIR LIBMYSQL_PLUGIN_DIR \
    LIBMYSQL_PLUGINS LIBMYSQL_ENABLE_CLEARTEXT_PLUGIN

# start_server DIR: starts (or reuses) the private server in DIR and exports the VAULTRIX_TEST_*
# variables; exits the calling script when the server cannot start (its reason is already shown).
start_server() {
    local assignments
    assignments=$("$(dirname "${BASH_SOURCE[0]}")/mariadb-server" start "$1") || {
        echo "${0##*/}: the private MariaDB server in $1 could not start (see above)" >&2
        exit 1
    }
    eval "$assignments"
}

# configure_build DIR: configures the build in DIR with the project's preset (CMakePresets.json:
# Ninja, RelWithDebInfo); DIR is build/ unless VAULTRIX_BUILD_DIR chose another.
configure_build() {
    local source
    source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    cmake -S "$source" --preset default -B "$1" >/dev/null
}
