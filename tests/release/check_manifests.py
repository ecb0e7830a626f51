#!/usr/bin/env python3
"""Checks the release's package manifests against the rules the package
managers publish, each rule naming its source, and against the files
beside them (hashes, names, the installer's own key and switches).

Sources:
  [winget] winget-pkgs, doc/manifest/schema/1.6.0/{version,installer,
           defaultLocale}.md and the JSON schemas they describe
           (https://aka.ms/winget-manifest.*.1.6.0.schema.json)
  [scoop]  Scoop's wiki, "App Manifests" and "App Manifest Autoupdate"
  [nsis]   installer/zivoriz.nsi: the key, switches and folder it uses

    check_manifests.py DIST_FOLDER INSTALLER_SCRIPT
Prints each problem; exits 1 if there is one.
"""
import hashlib
import json
import os
import re
import sys

import yaml

IDENTIFIER = re.compile(r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$')
VERSION = re.compile(r'^[^\\/:\*\?"<>\|\x01-\x1f]+$')
SHA256 = re.compile(r"^[A-Fa-f0-9]{64}$")
URL = re.compile(r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$")
MANIFEST_VERSION = re.compile(r"^(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
                              r"(\.(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])){2}$")
ARCHITECTURES = {"x86", "x64", "arm", "arm64", "neutral"}
INSTALLER_TYPES = {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa", "portable"}
NESTED_TYPES = INSTALLER_TYPES - {"zip", "pwa"}

problems = []


def rule(condition, source, text):
    if not condition:
        problems.append("%s %s" % (source, text))


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def check_common(manifest, kind, required):
    for field in required:
        rule(field in manifest, "[winget %s]" % kind, "requires %s" % field)
    rule(IDENTIFIER.match(str(manifest.get("PackageIdentifier", ""))), "[winget %s]" % kind,
         "PackageIdentifier must be Publisher.Package, 2 to 8 parts of 1 to 32 characters")
    rule(VERSION.match(str(manifest.get("PackageVersion", ""))) and len(str(manifest.get("PackageVersion"))) <= 128,
         "[winget %s]" % kind, "PackageVersion has a character a version cannot hold")
    rule(manifest.get("ManifestType") == kind, "[winget %s]" % kind, "ManifestType must be %s" % kind)
    rule(MANIFEST_VERSION.match(str(manifest.get("ManifestVersion", ""))), "[winget %s]" % kind,
         "ManifestVersion must be a three-part version")


def main():
    dist, script = sys.argv[1], sys.argv[2]
    nsis = open(script).read()
    key = re.search(r'!define UNINSTALL_KEY "[^"]*\\([^"\\]+)"', nsis).group(1)
    files = os.listdir(dist)
    identifier = next(f[:-len(".yaml")] for f in files if f.endswith(".yaml") and f.count(".") == 2)
    load = lambda name: yaml.safe_load(open(os.path.join(dist, name)))
    version_file, installer_file = load(identifier + ".yaml"), load(identifier + ".installer.yaml")
    locale = version_file.get("DefaultLocale", "")
    locale_file = load("%s.locale.%s.yaml" % (identifier, locale))
    version = version_file.get("PackageVersion")

    check_common(version_file, "version", ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType",
                                           "ManifestVersion"])
    check_common(installer_file, "installer", ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType",
                                               "ManifestVersion"])
    check_common(locale_file, "defaultLocale", ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                                                "PackageName", "License", "ShortDescription", "ManifestType",
                                                "ManifestVersion"])
    for manifest in (installer_file, locale_file):
        rule(manifest.get("PackageIdentifier") == identifier and manifest.get("PackageVersion") == version,
             "[winget]", "every file of a set names the same package and version")
    rule(locale_file.get("PackageLocale") == locale, "[winget defaultLocale]", "PackageLocale is the DefaultLocale")
    rule(3 <= len(locale_file.get("ShortDescription", "")) <= 256, "[winget defaultLocale]",
         "ShortDescription holds 3 to 256 characters")

    installers = installer_file.get("Installers", [])
    rule(1 <= len(installers) <= 1024, "[winget installer]", "Installers holds 1 to 1024 entries")
    types = {}
    for entry in installers:
        kind = entry.get("InstallerType")
        types[kind] = entry
        rule(entry.get("Architecture") in ARCHITECTURES, "[winget installer]", "Architecture is one of %s" % ARCHITECTURES)
        rule(kind in INSTALLER_TYPES, "[winget installer]", "InstallerType is one of %s" % INSTALLER_TYPES)
        rule(URL.match(entry.get("InstallerUrl", "")), "[winget installer]", "InstallerUrl is an http(s) address")
        rule(SHA256.match(entry.get("InstallerSha256", "")), "[winget installer]", "InstallerSha256 is 64 hex digits")
        name = entry.get("InstallerUrl", "").rsplit("/", 1)[-1]
        rule(name in files, "[release]", "%s's InstallerUrl names %s, which is not beside it" % (kind, name))
        if name in files:
            rule(entry.get("InstallerSha256", "").lower() == sha256(os.path.join(dist, name)),
                 "[release]", "%s's InstallerSha256 is the SHA-256 of %s" % (kind, name))
    setup, archive = types.get("nullsoft", {}), types.get("zip", {})
    rule(setup and archive, "[release]", "the set has the nullsoft installer and the portable zip")
    switches = setup.get("InstallerSwitches", {})
    rule(switches.get("Silent") == "/S" and switches.get("SilentWithProgress") == "/S", "[nsis]",
         "the silent switch of the setup is /S")
    rule(switches.get("InstallLocation") == "/D=<INSTALLPATH>", "[nsis]", "the folder is chosen by /D=, last")
    rule(setup.get("ProductCode") == key, "[nsis]", "ProductCode is the uninstall key, %s" % key)
    entries = setup.get("AppsAndFeaturesEntries", [])
    rule(entries and entries[0].get("ProductCode") == key and entries[0].get("DisplayVersion") == version,
         "[winget installer]", "AppsAndFeaturesEntries names the key and the version that setup writes")
    rule(archive.get("NestedInstallerType") in NESTED_TYPES, "[winget installer]",
         "a zip says what it holds (NestedInstallerType)")
    nested = archive.get("NestedInstallerFiles", [])
    rule(nested and nested[0].get("PortableCommandAlias") == "progressctl", "[winget installer]",
         "the portable progressctl gets the command alias progressctl")
    zip_top = "zivoriz-%s-win32" % version
    rule(nested and nested[0].get("RelativeFilePath") == zip_top + "\\progressctl.exe", "[release]",
         "RelativeFilePath is progressctl.exe's place in the zip")

    scoop = json.load(open(os.path.join(dist, "zivoriz.json")))
    for field in ("version", "description", "homepage", "license", "url", "hash", "bin"):
        rule(field in scoop, "[scoop]", "the manifest has %s" % field)
    rule(scoop.get("version") == version, "[scoop]", "version is the release's")
    rule(scoop.get("url") == archive.get("InstallerUrl"), "[release]", "Scoop and winget fetch the same zip")
    rule(SHA256.match(scoop.get("hash", "")) and scoop.get("hash", "").lower() == sha256(os.path.join(dist, zip_top + ".zip")),
         "[scoop]", "hash is the zip's SHA-256")
    rule(scoop.get("extract_dir") == zip_top, "[scoop]", "extract_dir is the zip's top folder")
    rule(scoop.get("bin") == "progressctl.exe", "[scoop]", "bin is progressctl.exe")
    checkver = scoop.get("checkver", {})
    rule(URL.match(checkver.get("url", "")) and re.search(checkver.get("regex", "^$"), zip_top + ".zip"),
         "[scoop autoupdate]", "checkver's regex finds the version in the zip's name")
    autoupdate = scoop.get("autoupdate", {})
    rule(autoupdate.get("url", "").replace("$version", version) == scoop.get("url"), "[scoop autoupdate]",
         "autoupdate's url with $version filled in is this release's url")
    rule(autoupdate.get("extract_dir", "").replace("$version", version) == zip_top, "[scoop autoupdate]",
         "autoupdate's extract_dir with $version filled in is the zip's top folder")
    hash_rule = autoupdate.get("hash", {})
    sums = open(os.path.join(dist, "SHA256SUMS")).read()
    regex = hash_rule.get("regex", "").replace("$basename", re.escape(zip_top + ".zip"))
    found = re.search(regex, sums, re.MULTILINE) if regex else None
    rule(hash_rule.get("url") == "$baseurl/SHA256SUMS" and found and found.group(1) == scoop.get("hash"),
         "[scoop autoupdate]", "autoupdate finds the zip's hash in SHA256SUMS beside it")

    for problem in problems:
        print("manifests: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
