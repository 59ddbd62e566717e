#!/bin/sh
# The package's changelog names the version the programs carry: its first entry is for
# PROJECT_VERSION, so a version raised in CMakeLists.txt without a changelog entry fails here
# rather than in a package whose changelog says otherwise.
# Usage: check_changelog_version.sh CHANGELOG VERSION
changelog=$1
version=$2
first=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$changelog")
if [ "$first" != "$version" ]; then
  echo "$changelog: the first entry is for version '$first'; the project version is '$version'."
  echo "Add a changelog entry for $version (or set the project version to '$first')."
  exit 1
fi
echo "$changelog: first entry $first, as the project version."
