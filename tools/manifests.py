#!/usr/bin/env python3
"""Writes the package managers' manifests for a release beside its files.

winget (schema 1.12.0, the version winget-pkgs recommends), in the layout
of a pull request to winget-pkgs, one package a pull request:
  manifests/z/ZivoRiz/ZivoRiz/VERSION/           ZivoRiz.ZivoRiz: the setup
  manifests/z/ZivoRiz/ZivoRiz/Portable/VERSION/  ZivoRiz.ZivoRiz.Portable:
                                                 the zip, progressctl on PATH
Scoop: zivoriz.json, the zip.
latest-version.txt: the version line that Scoop's checkver reads when the
home is not on GitHub.

Every address is built from one setting, ZIVORIZ_HOME (the project's home
page); without it the addresses are a placeholder, and the manifests
cannot be submitted.
"""
import argparse
import hashlib
import json
import os
import re
import sys

PLACEHOLDER_HOME = "https://example.invalid/zivoriz"
HOME = os.environ.get("ZIVORIZ_HOME", "").rstrip("/") or PLACEHOLDER_HOME
GITHUB_HOME = re.compile(r"^https://github\.com/[^/]+/[^/]+$")
PUBLISHER = "the ZivoRiz authors"
PRODUCT_CODE = "ZivoRiz"  # the installer's Apps & features key
DESCRIPTION = "A small progress window that scripts and programs drive"
MANIFEST_VERSION = "1.12.0"
SETUP_PACKAGE = "ZivoRiz.ZivoRiz"
PORTABLE_PACKAGE = "ZivoRiz.ZivoRiz.Portable"
LATEST_VERSION_FILE = "latest-version.txt"


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def downloads(version):
    return "%s/releases/download/v%s" % (HOME, version)


def yaml_scalar(value):
    if isinstance(value, int):
        return str(value)
    return json.dumps(value)  # a JSON string is a YAML string


def yaml_lines(value, indent=""):
    """The YAML of plain mappings, lists and scalars."""
    lines = []
    for key, item in value.items():
        if isinstance(item, dict):
            lines.append("%s%s:" % (indent, key))
            lines += yaml_lines(item, indent + "  ")
        elif isinstance(item, list):
            lines.append("%s%s:" % (indent, key))
            for entry in item:
                if not isinstance(entry, dict):
                    lines.append("%s- %s" % (indent, yaml_scalar(entry)))
                    continue
                entry_lines = yaml_lines(entry, indent + "  ")
                lines.append(indent + "- " + entry_lines[0][len(indent) + 2:])
                lines += entry_lines[1:]
        else:
            lines.append("%s%s: %s" % (indent, key, yaml_scalar(item)))
    return lines


def write_yaml(path, schema, value):
    with open(path, "w", newline="\n") as file:
        file.write("# yaml-language-server: $schema=https://aka.ms/winget-manifest.%s.%s.schema.json\n\n"
                   % (schema, MANIFEST_VERSION))
        file.write("\n".join(yaml_lines(value)) + "\n")


def package_folder(dist, identifier, version):
    """manifests/<first letter of the publisher>/<identifier's parts>/<version>."""
    parts = identifier.split(".")
    return os.path.join(dist, "manifests", parts[0][0].lower(), *parts, version)


def write_winget_package(dist, identifier, version, name, installer, locale_extra):
    folder = package_folder(dist, identifier, version)
    os.makedirs(folder, exist_ok=True)
    common = {"PackageIdentifier": identifier, "PackageVersion": version}
    write_yaml(os.path.join(folder, identifier + ".yaml"), "version", dict(common, **{
        "DefaultLocale": "en-US", "ManifestType": "version", "ManifestVersion": MANIFEST_VERSION}))
    write_yaml(os.path.join(folder, identifier + ".installer.yaml"), "installer", dict(common, **{
        "MinimumOSVersion": "10.0.0.0", "Installers": [installer],
        "ManifestType": "installer", "ManifestVersion": MANIFEST_VERSION}))
    write_yaml(os.path.join(folder, identifier + ".locale.en-US.yaml"), "defaultLocale", dict(common, **{
        "PackageLocale": "en-US", "Publisher": PUBLISHER, "PackageName": name, "PackageUrl": HOME,
        "License": "MIT", "ShortDescription": DESCRIPTION, **locale_extra,
        "Tags": ["progress", "progress-bar", "cli", "zenity"],
        "ManifestType": "defaultLocale", "ManifestVersion": MANIFEST_VERSION}))


def write_winget(dist, version, setup, archive, zip_top):
    base = downloads(version)
    write_winget_package(dist, SETUP_PACKAGE, version, "ZivoRiz", {
        "Architecture": "x86",
        "InstallerType": "nullsoft",
        "Scope": "machine",
        "InstallerUrl": "%s/%s" % (base, setup),
        "InstallerSha256": sha256(os.path.join(dist, setup)).upper(),
        "InstallerSwitches": {"Silent": "/S", "SilentWithProgress": "/S", "InstallLocation": "/D=<INSTALLPATH>"},
        "UpgradeBehavior": "install",
        # RequestExecutionLevel admin: the setup asks for administrator rights every time.
        "ElevationRequirement": "elevationRequired",
        "Commands": ["progressctl"],
        "ProductCode": PRODUCT_CODE,
        # Its DisplayVersion is the PackageVersion, which winget then wants left out.
        "AppsAndFeaturesEntries": [{"DisplayName": "ZivoRiz", "Publisher": PUBLISHER, "ProductCode": PRODUCT_CODE}],
    }, {"Moniker": "zivoriz"})
    write_winget_package(dist, PORTABLE_PACKAGE, version, "ZivoRiz (portable)", {
        "Architecture": "x86",
        "InstallerType": "zip",
        "NestedInstallerType": "portable",
        "NestedInstallerFiles": [{"RelativeFilePath": zip_top + "\\progressctl.exe",
                                  "PortableCommandAlias": "progressctl"}],
        "InstallerUrl": "%s/%s" % (base, archive),
        "InstallerSha256": sha256(os.path.join(dist, archive)).upper(),
    }, {})


def checkver():
    if GITHUB_HOME.match(HOME):
        return {"github": HOME}
    return {"url": "%s/%s" % (HOME, LATEST_VERSION_FILE), "regex": r"^ZivoRiz ([\d.]+)"}


def write_scoop(dist, version, archive, zip_top):
    scoop = {
        "version": version,
        "description": DESCRIPTION,
        "homepage": HOME,
        "license": "MIT",
        "url": "%s/%s" % (downloads(version), archive),
        "hash": sha256(os.path.join(dist, archive)),
        "extract_dir": zip_top,
        "bin": "progressctl.exe",
        "checkver": checkver(),
        "autoupdate": {
            "url": "%s/zivoriz-$version-win32.zip" % downloads("$version"),
            "extract_dir": "zivoriz-$version-win32",
            # Scoop matches this against the whole file, not line by line:
            # the line is picked out by multiline mode.
            "hash": {"url": "$baseurl/SHA256SUMS", "regex": r"(?m)^$sha256[ \t]+\*?$basename\r?$"},
        },
    }
    with open(os.path.join(dist, "zivoriz.json"), "w", newline="\n") as file:
        json.dump(scoop, file, indent=4)
        file.write("\n")


def main():
    parser = argparse.ArgumentParser(description="Writes the winget and Scoop manifests of a release into its folder.",
                                     epilog="ZIVORIZ_HOME: the project's home page, from which every address is "
                                            "built (default: a placeholder).")
    parser.add_argument("dist", metavar="DIST_FOLDER", help="the folder with the zip and the setup")
    parser.add_argument("version", metavar="VERSION")
    arguments = parser.parse_args()
    dist, version = arguments.dist, arguments.version
    zip_top = "zivoriz-%s-win32" % version
    setup, archive = zip_top + "-setup.exe", zip_top + ".zip"

    write_winget(dist, version, setup, archive, zip_top)
    write_scoop(dist, version, archive, zip_top)
    with open(os.path.join(dist, LATEST_VERSION_FILE), "w", newline="\n") as file:
        file.write("ZivoRiz %s\n" % version)
    if HOME == PLACEHOLDER_HOME:
        print("warning: the manifests' addresses are the placeholder %s: set ZIVORIZ_HOME to the project's "
              "home page; manifests with the placeholder cannot be submitted to winget or Scoop" % PLACEHOLDER_HOME,
              file=sys.stderr)


if __name__ == "__main__":
    main()
