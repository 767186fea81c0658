#!/usr/bin/perl
# Drives one long-lived process through a scripted session, one call at a
# time, and times each call from the moment it is written to the process to
# the moment its whole answer has been read back.
#
#   perl session.pl server CALLS OUT [TRACE] -- command...
#   perl session.pl shell  CALLS OUT         -- command...
#
# server: CALLS holds one JSON-RPC request per line; the command is
#   velk-mcp (an MCP server on standard input and output), which answers
#   each request with one line. An "initialize" request goes first and is
#   not timed. With TRACE (the file bench/trace_sql.c appends to), each
#   call's byte range of that file is recorded, so that the statements of
#   each call can be cut out of it afterwards.
# shell: CALLS holds SQL for each call, every call's part preceded by a line
#   "-- call N"; the command is the sqlite3 shell, run line-buffered
#   (stdbuf -oL). After each part the driver asks for a marker row and reads
#   everything up to it.
#
# OUT gets one line per call: "index wall_seconds cpu_seconds wait_seconds
# answer_bytes trace_from trace_to", then "peak_rss_kb N". CPU and wait are
# the process's time on a processor and waiting for one (Linux
# /proc/PID/task/*/schedstat, summed over its threads): on a shared machine
# other work moves wall time far more than CPU time. The peak resident
# memory is the process's own high-water mark (VmHWM), read at the end.
use strict;
use warnings;
use IPC::Open2;
use Time::HiRes qw(time);

my ($mode, $calls_file, $out_file, @rest) = @ARGV;
my $trace;
$trace = shift @rest if @rest && $rest[0] ne '--';
shift @rest if @rest && $rest[0] eq '--';
die "usage: session.pl server|shell CALLS OUT [TRACE] -- command...\n"
  unless defined $out_file && ($mode eq 'server' || $mode eq 'shell') && @rest;

open(my $in, '<', $calls_file) or die "$calls_file: $!\n";
my @calls;
if ($mode eq 'server') {
  @calls = grep { /\S/ } <$in>;
} else {
  my $text = do { local $/; <$in> };
  @calls = grep { /\S/ } split(/^-- call \d+\n/m, $text);
}
close $in;

my $pid = open2(my $from, my $to, @rest);
$to->autoflush(1);

# Nanoseconds on a processor and waiting for one, over the process's threads.
sub schedstat {
  my ($run, $wait) = (0, 0);
  for my $stat (glob("/proc/$pid/task/*/schedstat")) {
    open(my $s, '<', $stat) or next;
    my @f = split(' ', <$s> // '');
    close $s;
    $run += $f[0] // 0;
    $wait += $f[1] // 0;
  }
  return ($run, $wait);
}

sub trace_size { return defined $trace && -e $trace ? -s $trace : 0 }

# One answer: a line from the server, or the shell's output up to the marker.
sub read_answer {
  my $bytes = 0;
  while (defined(my $line = <$from>)) {
    $bytes += length $line;
    return $bytes if $mode eq 'server' || $line eq "velk-bench-done\n";
  }
  die "the process ended before answering\n";
}

if ($mode eq 'server') {
  print $to '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05",'
    . '"capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' . "\n";
  read_answer();
}

open(my $out, '>', $out_file) or die "$out_file: $!\n";
my $index = 0;
for my $call (@calls) {
  ++$index;
  my $trace_from = trace_size();
  my ($run0, $wait0) = schedstat();
  my $t0 = time;
  if ($mode eq 'server') {
    print $to $call;
  } else {
    print $to $call, "\nSELECT 'velk-bench-done';\n";
  }
  my $bytes = read_answer();
  my $t1 = time;
  my ($run1, $wait1) = schedstat();
  printf $out "%d %.6f %.6f %.6f %d %d %d\n", $index, $t1 - $t0, ($run1 - $run0) / 1e9, ($wait1 - $wait0) / 1e9,
    $bytes, $trace_from, trace_size();
}
my $peak = 0;
if (open(my $status, '<', "/proc/$pid/status")) {
  while (<$status>) { $peak = $1 if /^VmHWM:\s+(\d+)/ }
  close $status;
}
print $out "peak_rss_kb $peak\n";
close $out;
close $to;
waitpid($pid, 0);
exit($? >> 8);
