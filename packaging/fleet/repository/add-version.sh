#!/bin/sh
# Adds a new nilo-vod package to the library's repository: the version the
# seats run now moves to seats-previous (the way back), the new one is the
# seats' own. The seats take it when the playbook names its version.
#
#   packaging/fleet/repository/add-version.sh REPOSITORY nilo-vod_VERSION_amd64.deb
set -eu
repository=$1
package=$2
if reprepro -b "$repository" list seats nilo-vod | grep -q .; then
  reprepro -b "$repository" copy seats-previous seats nilo-vod
fi
reprepro -b "$repository" includedeb seats "$package"
# Every suite signed, seats-previous too while it is still empty: a seat
# reads both and refuses a suite without a Release file.
reprepro -b "$repository" export
reprepro -b "$repository" list seats
reprepro -b "$repository" list seats-previous
