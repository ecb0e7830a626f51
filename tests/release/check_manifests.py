#!/usr/bin/env python3
"""Checks the release's package manifests against the rules the package
managers publish, each rule naming its source, and against the files
beside them (hashes, names, the installer's own key, switches and rights).

Sources:
  [winget]       winget-pkgs, doc/manifest/schema/1.12.0/{README,version,
                 installer,defaultLocale}.md and the JSON schemas they name
                 (https://aka.ms/winget-manifest.*.1.12.0.schema.json)
  [winget path]  winget-pkgs, doc/ValidationFailureGuide.md,
                 Manifest-Path-Error and Manifest-Version-Deprecated
  [scoop]        Scoop's wiki, "App Manifests" and "App Manifest
                 Autoupdate", and lib/autoupdate.ps1 (how a hash is found
                 in a text file: PowerShell's -match on the whole file)
  [nsis]         installer/zivoriz.nsi: the key, switches, rights it uses
"""
import argparse
import hashlib
import json
import os
import re
import sys

import yaml

MANIFEST_VERSION = "1.12.0"
SCHEMA_COMMENT = "# yaml-language-server: $schema=https://aka.ms/winget-manifest.%s.%s.schema.json"
IDENTIFIER = re.compile(r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$')
VERSION = re.compile(r'^[^\\/:\*\?"<>\|\x01-\x1f]+$')
SHA256 = re.compile(r"^[A-Fa-f0-9]{64}$")
URL = re.compile(r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$")
MINIMUM_OS = re.compile(r"^(0|[1-9][0-9]{0,4})(\.(0|[1-9][0-9]{0,4})){0,3}$")
ARCHITECTURES = {"x86", "x64", "arm", "arm64", "neutral"}
INSTALLER_TYPES = {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa", "portable", "font"}
NESTED_TYPES = INSTALLER_TYPES - {"zip", "pwa"}
SCOPES = {"user", "machine"}
UPGRADE_BEHAVIORS = {"install", "uninstallPrevious", "deny"}
ELEVATION = {"elevationRequired", "elevatesSelf", "elevationProhibited"}
# What Scoop puts in place of the names in a hash regex (lib/autoupdate.ps1).
SCOOP_TEMPLATES = {"$md5": "([a-fA-F0-9]{32})", "$sha1": "([a-fA-F0-9]{40})", "$sha256": "([a-fA-F0-9]{64})",
                   "$sha512": "([a-fA-F0-9]{128})", "$checksum": "([a-fA-F0-9]{32,128})"}
GITHUB_HOME = re.compile(r"^https://github\.com/[^/]+/[^/]+$")

problems = []


def rule(condition, source, text):
    if not condition:
        problems.append("%s %s" % (source, text))


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def check_common(manifest, kind, required, first_line):
    source = "[winget %s]" % kind
    for field in required:
        rule(field in manifest, source, "requires %s" % field)
    identifier, version = str(manifest.get("PackageIdentifier", "")), str(manifest.get("PackageVersion", ""))
    rule(IDENTIFIER.match(identifier) and len(identifier) <= 128, source,
         "PackageIdentifier must be Publisher.Package, 2 to 8 parts of 1 to 32 characters")
    rule(VERSION.match(version) and len(version) <= 128, source, "PackageVersion has a character a version cannot hold")
    rule(manifest.get("ManifestType") == kind, source, "ManifestType must be %s" % kind)
    rule(manifest.get("ManifestVersion") == MANIFEST_VERSION, "[winget path]",
         "ManifestVersion is %s, the version winget-pkgs recommends" % MANIFEST_VERSION)
    rule(first_line == SCHEMA_COMMENT % (kind, MANIFEST_VERSION), "[winget path]",
         "the $schema comment names the %s schema of %s, not %r" % (kind, MANIFEST_VERSION, first_line))


def load_package(folder):
    """The three files of a multi-file manifest, by kind, with each file's first line."""
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name)) as file:
            text = file.read()
        files[name] = (yaml.safe_load(text), text.split("\n", 1)[0])
    return files


def check_path(dist, folder, files):
    """manifests/<letter>/<identifier's parts>/<version>/<identifier>.{yaml,installer.yaml,locale.*.yaml}"""
    parts = os.path.relpath(folder, os.path.join(dist, "manifests")).split(os.sep)
    version_file = next((m for n, (m, _) in files.items() if m.get("ManifestType") == "version"), {})
    identifier, version = version_file.get("PackageIdentifier", ""), version_file.get("PackageVersion", "")
    rule(parts[1:-1] == identifier.split(".") and parts[0] == identifier[:1].lower(), "[winget path]",
         "%s is in manifests/<first letter>/<identifier's parts>/<version>, with the identifier's casing" % identifier)
    rule(parts[-1] == version, "[winget path]", "the folder %s is the PackageVersion %s" % (parts[-1], version))
    locale = version_file.get("DefaultLocale", "")
    wanted = {identifier + ".yaml", identifier + ".installer.yaml", "%s.locale.%s.yaml" % (identifier, locale)}
    rule(set(files) == wanted, "[winget path]", "%s holds %s, not %s" % (folder, sorted(wanted), sorted(files)))
    return identifier, version, locale


def check_package(dist, folder, nsis):
    files = load_package(folder)
    identifier, version, locale = check_path(dist, folder, files)
    empty = ({}, "")
    version_file, version_line = files.get(identifier + ".yaml", empty)
    installer_file, installer_line = files.get(identifier + ".installer.yaml", empty)
    locale_file, locale_line = files.get("%s.locale.%s.yaml" % (identifier, locale), empty)
    check_common(version_file, "version", ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                                           "ManifestVersion"], version_line)
    check_common(installer_file, "installer", ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                                               "ManifestVersion"], installer_line)
    check_common(locale_file, "defaultLocale", ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                                                "PackageName", "License", "ShortDescription", "ManifestType",
                                                "ManifestVersion"], locale_line)
    for manifest in (installer_file, locale_file):
        rule(manifest.get("PackageIdentifier") == identifier and manifest.get("PackageVersion") == version,
             "[winget]", "every file of a set names the same package and version")
    rule(locale_file.get("PackageLocale") == locale, "[winget defaultLocale]", "PackageLocale is the DefaultLocale")
    rule(3 <= len(locale_file.get("ShortDescription", "")) <= 256, "[winget defaultLocale]",
         "ShortDescription holds 3 to 256 characters")
    rule(MINIMUM_OS.match(str(installer_file.get("MinimumOSVersion", "0"))), "[winget installer]",
         "MinimumOSVersion is a version of up to four parts")

    installers = installer_file.get("Installers", [])
    rule(1 <= len(installers) <= 1024, "[winget installer]", "Installers holds 1 to 1024 entries")
    # winget ranks installers of one architecture by their type and scope
    # and may pick any: one type a package leaves it no choice to make.
    kinds = {entry.get("InstallerType") for entry in installers}
    rule(len(kinds) == 1, "[release]", "%s has one kind of installer, not %s" % (identifier, sorted(map(str, kinds))))
    for entry in installers:
        kind = entry.get("InstallerType")
        rule(entry.get("Architecture") in ARCHITECTURES, "[winget installer]", "Architecture is one of %s" % ARCHITECTURES)
        rule(kind in INSTALLER_TYPES, "[winget installer]", "InstallerType is one of %s" % INSTALLER_TYPES)
        rule(entry.get("Scope", "user") in SCOPES, "[winget installer]", "Scope is one of %s" % SCOPES)
        rule(entry.get("UpgradeBehavior", "install") in UPGRADE_BEHAVIORS, "[winget installer]",
             "UpgradeBehavior is one of %s" % UPGRADE_BEHAVIORS)
        rule(entry.get("ElevationRequirement", "elevatesSelf") in ELEVATION, "[winget installer]",
             "ElevationRequirement is one of %s" % ELEVATION)
        rule(URL.match(entry.get("InstallerUrl", "")), "[winget installer]", "InstallerUrl is an http(s) address")
        rule(SHA256.match(entry.get("InstallerSha256", "")), "[winget installer]", "InstallerSha256 is 64 hex digits")
        name = entry.get("InstallerUrl", "").rsplit("/", 1)[-1]
        rule(os.path.isfile(os.path.join(dist, name)), "[release]",
             "%s's InstallerUrl names %s, which is not beside it" % (kind, name))
        if os.path.isfile(os.path.join(dist, name)):
            rule(entry.get("InstallerSha256", "").lower() == sha256(os.path.join(dist, name)),
                 "[release]", "%s's InstallerSha256 is the SHA-256 of %s" % (kind, name))
        for listed in entry.get("AppsAndFeaturesEntries", []):
            rule(listed.get("DisplayVersion", version + "!") != version, "[winget installer]",
                 "a DisplayVersion equal to the PackageVersion is left out")
        if kind == "nullsoft":
            check_setup(entry, nsis)
        if kind == "zip":
            check_portable(entry, version)
    return identifier, kinds, installers


def check_setup(setup, nsis):
    switches = setup.get("InstallerSwitches", {})
    rule(switches.get("Silent") == "/S" and switches.get("SilentWithProgress") == "/S", "[nsis]",
         "the silent switch of the setup is /S")
    rule(switches.get("InstallLocation") == "/D=<INSTALLPATH>", "[nsis]", "the folder is chosen by /D=, last")
    rule(setup.get("Scope") == "machine", "[nsis]", "the setup installs for the machine (Program Files, HKLM)")
    if re.search(r"^\s*RequestExecutionLevel\s+admin\b", nsis["script"], re.MULTILINE):
        rule(setup.get("ElevationRequirement") == "elevationRequired", "[winget installer]",
             "a setup that always asks for administrator rights is elevationRequired, not %s"
             % setup.get("ElevationRequirement"))
    rule(setup.get("ProductCode") == nsis["key"], "[nsis]", "ProductCode is the uninstall key, %s" % nsis["key"])
    entries = setup.get("AppsAndFeaturesEntries", [])
    rule(entries and entries[0].get("ProductCode") == nsis["key"] and entries[0].get("DisplayName") == nsis["name"],
         "[winget installer]", "AppsAndFeaturesEntries names the key and the name that setup writes")


def check_portable(archive, version):
    rule(archive.get("NestedInstallerType") in NESTED_TYPES, "[winget installer]",
         "a zip says what it holds (NestedInstallerType)")
    nested = archive.get("NestedInstallerFiles", [])
    rule(nested and nested[0].get("PortableCommandAlias") == "progressctl", "[winget installer]",
         "the portable progressctl gets the command alias progressctl")
    rule(nested and nested[0].get("RelativeFilePath") == "zivoriz-%s-win32\\progressctl.exe" % version, "[release]",
         "RelativeFilePath is progressctl.exe's place in the zip")


def check_winget(dist, nsis):
    folders = sorted(root for root, _, files in os.walk(os.path.join(dist, "manifests")) if files)
    rule(folders, "[winget path]", "the manifests are under manifests/")
    packages = {}
    for folder in folders:
        identifier, kinds, installers = check_package(dist, folder, nsis)
        packages[identifier] = (kinds, installers)
    rule(packages.get("ZivoRiz.ZivoRiz", ({""},))[0] == {"nullsoft"}, "[release]",
         "winget install ZivoRiz.ZivoRiz installs the setup")
    portable = packages.get("ZivoRiz.ZivoRiz.Portable", (set(), []))
    rule(portable[0] == {"zip"}, "[release]", "ZivoRiz.ZivoRiz.Portable is the portable zip")
    return portable[1][0] if portable[1] else {}


def scoop_hash_regex(regex, basename):
    """The pattern as Scoop builds it: templates filled in, the file name escaped."""
    for name, pattern in SCOOP_TEMPLATES.items():
        regex = regex.replace(name, pattern)
    return regex.replace("$basename", re.escape(basename))


def powershell_match(regex, text):
    """PowerShell's -match: case-insensitive, on the whole text, with .NET's
    defaults (no multiline: $ is the end, or before a last newline), as
    Python's re has them too."""
    return re.search(regex, text, re.IGNORECASE)


def check_scoop(dist, archive_entry, version):
    zip_top = "zivoriz-%s-win32" % version
    zip_name = zip_top + ".zip"
    scoop = json.load(open(os.path.join(dist, "zivoriz.json")))
    for field in ("version", "description", "homepage", "license", "url", "hash", "bin"):
        rule(field in scoop, "[scoop]", "the manifest has %s" % field)
    rule(scoop.get("version") == version, "[scoop]", "version is the release's")
    rule(scoop.get("url") == archive_entry.get("InstallerUrl"), "[release]", "Scoop and winget fetch the same zip")
    rule(SHA256.match(scoop.get("hash", "")) and scoop.get("hash", "").lower() == sha256(os.path.join(dist, zip_name)),
         "[scoop]", "hash is the zip's SHA-256")
    rule(scoop.get("extract_dir") == zip_top, "[scoop]", "extract_dir is the zip's top folder")
    rule(scoop.get("bin") == "progressctl.exe", "[scoop]", "bin is progressctl.exe")

    home, checkver = scoop.get("homepage", ""), scoop.get("checkver", {})
    if GITHUB_HOME.match(home):
        rule(checkver == {"github": home}, "[scoop autoupdate]",
             "a GitHub home is checked with checkver's github form, not %s" % checkver)
    else:
        published = checkver.get("url", "").rsplit("/", 1)[-1]
        path = os.path.join(dist, published)
        text = open(path).read() if published and os.path.isfile(path) else ""
        found = re.search(checkver.get("regex", "^$"), text, re.IGNORECASE) if text else None
        rule(checkver.get("url", "").startswith(home + "/") and found and found.group(1) == version,
             "[scoop autoupdate]", "checkver reads the version from a file the release publishes beside the zip")

    autoupdate = scoop.get("autoupdate", {})
    rule(autoupdate.get("url", "").replace("$version", version) == scoop.get("url"), "[scoop autoupdate]",
         "autoupdate's url with $version filled in is this release's url")
    rule(autoupdate.get("extract_dir", "").replace("$version", version) == zip_top, "[scoop autoupdate]",
         "autoupdate's extract_dir with $version filled in is the zip's top folder")
    hash_rule = autoupdate.get("hash", {})
    rule(hash_rule.get("url") == "$baseurl/SHA256SUMS", "[scoop autoupdate]", "the hash comes from SHA256SUMS beside it")
    regex = scoop_hash_regex(hash_rule.get("regex", "^$"), zip_name)
    sums = open(os.path.join(dist, "SHA256SUMS"), newline="").read()
    lines = sums.splitlines()
    own = [line for line in lines if line.endswith(" " + zip_name)]
    others = [line for line in lines if line not in own]
    decoy = "%s  %s.asc" % ("0" * 64, zip_name)
    # The file as published, and as it could be: its lines in another
    # order, Windows line ends, a name that only begins with the zip's.
    variants = {
        "as published": sums,
        "the zip's line last": "\n".join(others + own) + "\n",
        "CR LF line ends": sums.replace("\n", "\r\n"),
        "a longer name first": decoy + "\n" + sums,
    }
    for name, text in variants.items():
        found = powershell_match(regex, text)
        rule(found and found.group(1).lower() == scoop.get("hash"), "[scoop autoupdate]",
             "autoupdate finds the zip's hash in SHA256SUMS (%s), matched the way Scoop matches it" % name)


def main():
    parser = argparse.ArgumentParser(description="Checks the winget and Scoop manifests of a release against "
                                                 "the package managers' rules and the files beside them; "
                                                 "prints each problem and exits 1 if there is one.")
    parser.add_argument("dist", metavar="DIST_FOLDER")
    parser.add_argument("script", metavar="INSTALLER_SCRIPT", help="installer/zivoriz.nsi")
    arguments = parser.parse_args()
    script = open(arguments.script).read()
    nsis = {"script": script,
            "key": re.search(r'!define UNINSTALL_KEY "[^"]*\\([^"\\]+)"', script).group(1),
            "name": re.search(r'"DisplayName" "([^"]+)"', script).group(1)}
    archive_entry = check_winget(arguments.dist, nsis)
    version = json.load(open(os.path.join(arguments.dist, "zivoriz.json"))).get("version", "")
    check_scoop(arguments.dist, archive_entry, version)
    for problem in problems:
        print("manifests: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
