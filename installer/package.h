// Package access: the tar option and decompression pipe, the command forms
// that read members out of a local, URL or NAND-resident package, and small
// member and file routines.
//
// Every outside value (package path, URL, member name) is quoted for the
// shell; member names that could leave the working directory or be taken
// for an option are refused; a command that does not fit its buffer fails.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>

// "-xf" for 0, "-axf" for 1, null for any other flag.
const char* tar_extract_option(int use_lzma);
// "" for 0, "| unlzma" for 1, null for any other flag.
const char* tar_decompress_pipe(int use_lzma);

// true for a member name that stays inside the extraction folder: not empty,
// no "..", no leading '/' or '-', no newline.
bool valid_member_name(const char* member);

// The command that writes the package at `url` to standard output: wget
// bounded by g_download_timeout_s and g_download_tries, with the line
// "ERROR: fail to download %s!" (the URL) on the error output when it fails
// (its reader then sees the stream end early and fails too).
std::string download_command(const char* url);

// Prints "command: %s\n", runs the command through osal_System and on a
// nonzero wait status prints the failure line. The wait status.
int run_install_command(const char* command);

// Reports a command that does not fit its buffer. -1.
int report_command_too_long(const char* what);

// The NAND dd command that reads the NAND-resident package
// (g_mtd_block_path, g_package_nand_offset, g_package_size).
// 0, or -22 (NAND geometry not readable, or the command does not fit).
int build_nand_dd_command(char* out, size_t out_size);

// Extract `members` into the working directory: "tar OPT PACKAGE MEMBERS",
// "wget -O - URL | tar OPT - MEMBERS" or "DD | tar OPT - MEMBERS", by the
// package source in the installer globals (`url` null for a local file).
// 0, or -22 with the reason printed.
int build_extract_command(char* out, size_t out_size, const char* package, const char* url,
                          const char* const* members, size_t member_count);

// The same, with a local package read through dd as well:
// "dd if=PACKAGE | tar OPT - MEMBERS".
int build_stream_extract_command(char* out, size_t out_size, const char* package, const char* url,
                                 const char* const* members, size_t member_count);

// Write one member to standard output: "tar -O OPT PACKAGE MEMBER" and the
// URL and NAND forms. 0, or -22.
int build_member_output_command(char* out, size_t out_size, const char* package, const char* url,
                                const char* member);

// The whole package as a stream, decompressed when it is lzma: "dd if=%s %s",
// "wget -O - %s %s" or the NAND dd command and the pipe. 0, or -22.
int build_stream_command(char* out, size_t out_size, const char* package, const char* url);
// The same from the local file or the URL only, for the install that never
// reads a NAND-resident package.
int build_file_stream_command(char* out, size_t out_size, const char* package, const char* url);

// Prints "Removing %s...\n" and runs "rm -f %s". The wait status, or -1 when
// the command does not fit.
int remove_file(const char* path);

// The prefix of the boot code's work folders.
constexpr const char* BOOTCODE_WORK_DIR = "/tmp/tar_file_tmp";
// The installer's work folders: a fresh folder for one step's files, only
// the installer's, made as "<prefix>.XXXXXX" by mkdtemp (mode 0700, a name
// no other run holds); its path in *dir and printed ("work folder: ...").
// 0, or -22 with the error text "mkdir -p <prefix> error!".
int make_work_folder(const char* prefix, std::string* dir);
// Removes the work folder and what it holds ("rm -rf") at the end of a step
// whose result is `result`, and gives the step's result: a removal that
// fails fails a step that had succeeded (-22, the error text naming the
// command); a step that had failed keeps its own failure.
int remove_work_folder(const std::string& dir, int result);

// Extracts `member` from the package into `directory` ("/" when null) and
// returns the path of the extracted file in `out_path`, its status in `st`;
// null on failure.
char* untar_member(const char* directory, const char* package, const char* member, char* out_path,
                   size_t out_size, struct stat* st);
