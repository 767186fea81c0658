#!/usr/bin/env bash
# The cost of a short-lived server process: a client of the stateless
# revision may start one only to ask server/discover, then start another.
# Times, over --reps runs, the start of the process to the discovery answer,
# and to its exit once input ends; starting /bin/true is the floor.
# Wall-clock figures need an otherwise idle machine; the CPU time (all runs'
# together, divided by their number) holds on a busy one too.
# Usage: bench/startup.sh [--reps N] path/to/velk-mcp
set -euo pipefail
reps=200
if [ "${1:-}" = "--reps" ]; then reps=$2; shift 2; fi
binary=${1:?usage: bench/startup.sh [--reps N] path/to/velk-mcp}
export VELK_DATA_DIR=/nonexistent/velk-data VELK_MCP_SETTINGS_PATH=/nonexistent/mcp-settings.json
exec perl -MIPC::Open2 -MTime::HiRes=time -e '
  my ($binary, $reps) = @ARGV;
  my $line = q({"jsonrpc":"2.0","id":1,"method":"server/discover","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}});
  my (@answer, @exit, @floor);
  for (1 .. $reps) {
    my $t0 = time;
    my $pid = open2(my $out, my $in, $binary);
    print $in "$line\n"; $in->flush;
    my $reply = <$out>;
    unless (defined $reply && $reply =~ /supportedVersions/) { print "no discovery answer\n"; exit 1 }
    push @answer, (time - $t0) * 1000;
    close $in; waitpid($pid, 0);
    push @exit, (time - $t0) * 1000;
  }
  my (undef, undef, $user, $system) = times;
  for (1 .. $reps) {
    my $t0 = time; system("/bin/true"); push @floor, (time - $t0) * 1000;
  }
  sub median { my @s = sort { $a <=> $b } @_; $s[$#s / 2] }
  sub p90 { my @s = sort { $a <=> $b } @_; $s[int($#s * 0.9)] }
  printf "%-28s median %6.2f ms   p90 %6.2f ms\n", @$_ for
    ["start to discovery answer", median(@answer), p90(@answer)],
    ["start to exit", median(@exit), p90(@exit)],
    ["/bin/true (floor)", median(@floor), p90(@floor)];
  printf "%-28s %6.2f ms a run\n", "CPU time of the process", ($user + $system) * 1000 / $reps;
' "$binary" "$reps" 2>/dev/null
