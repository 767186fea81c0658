#!/usr/bin/perl
# Drives long-lived processes through a scripted session, one call at a
# time, and times each call from the moment it is written to the process to
# the moment its whole answer has been read back.
#
#   perl session.pl CALLS OUT [--pause S] [--trace FILE] -- server command...
#   perl session.pl CALLS OUT [--pause S] --floors SQL -- server command... -- shell command...
#
# CALLS holds one JSON-RPC request per line for the server (velk-mcp, which
# answers each request with one line; an "initialize" request goes first and
# is not timed). With --trace (the file bench/trace_sql.c appends to), each
# call's byte range of that file is recorded, so that the statements of each
# call can be cut out of it afterwards.
#
# With --floors, a second process, the sqlite3 shell run line-buffered
# (stdbuf -oL), answers SQL holding each call's floor, every call's part
# preceded by a line "-- call N"; after each part the driver asks for a
# marker row and reads everything up to it. The two take turns call by call,
# so that both sides of a call meet the same load on a shared machine.
#
# With --pause, the driver waits S seconds before each call, as an assistant
# reads an answer and thinks before it asks again; the server may work
# meanwhile, and that work is not part of any call's figures.
#
# OUT gets one line per call: "index wall cpu wait answer_bytes trace_from
# trace_to", and with --floors "floor_wall floor_cpu floor_wait" after them;
# then "peak_rss_kb N" and "rss_kb N" of the server, and "server_cpu S", all
# its CPU seconds after initialize (between the calls too). Times are seconds. CPU
# and wait are the process's time on a processor and waiting for one (Linux
# /proc/PID/task/*/schedstat, summed over its threads): on a shared machine
# other work moves wall time far more than CPU time. The resident memory is
# the server's high-water mark (VmHWM) and what it holds at the end (VmRSS).
use strict;
use warnings;
use IPC::Open2;
use Time::HiRes qw(time);

my ($calls_file, $out_file, @args) = @ARGV;
my ($trace, $floors_file);
my $pause = 0;
while (@args && $args[0] ne '--') {
  my $option = shift @args;
  if ($option eq '--trace') { $trace = shift @args }
  elsif ($option eq '--pause') { $pause = shift @args }
  elsif ($option eq '--floors') { $floors_file = shift @args }
  else { die "unknown option $option\n" }
}
shift @args;
my @server_cmd;
push @server_cmd, shift @args while @args && $args[0] ne '--';
shift @args;
my @shell_cmd = @args;
die "usage: session.pl CALLS OUT [--trace FILE] [--floors SQL] -- server... [-- shell...]\n"
  unless defined $out_file && @server_cmd && (!defined $floors_file || @shell_cmd);

sub slurp {
  open(my $in, '<', $_[0]) or die "$_[0]: $!\n";
  local $/;
  my $text = <$in>;
  close $in;
  return $text;
}
my @calls = grep { /\S/ } split(/^/m, slurp($calls_file));
my @floors = defined $floors_file ? grep { /\S/ } split(/^-- call \d+\n/m, slurp($floors_file)) : ();
die "the floors do not match the calls\n" if defined $floors_file && @floors != @calls;

sub start {
  my ($kind, @cmd) = @_;
  my $pid = open2(my $from, my $to, @cmd);
  $to->autoflush(1);
  return { kind => $kind, pid => $pid, from => $from, to => $to };
}

# Nanoseconds on a processor and waiting for one, over the process's threads.
sub schedstat {
  my ($p) = @_;
  my ($run, $wait) = (0, 0);
  for my $stat (glob("/proc/$p->{pid}/task/*/schedstat")) {
    open(my $s, '<', $stat) or next;
    my @f = split(' ', <$s> // '');
    close $s;
    $run += $f[0] // 0;
    $wait += $f[1] // 0;
  }
  return ($run, $wait);
}

# Sends one request and reads its answer: "wall cpu wait bytes".
sub ask {
  my ($p, $request) = @_;
  my ($run0, $wait0) = schedstat($p);
  my $t0 = time;
  print { $p->{to} } $request;
  print { $p->{to} } "\nSELECT 'velk-bench-done';\n" if $p->{kind} eq 'shell';
  my $bytes = 0;
  my $from = $p->{from};
  while (1) {
    my $line = <$from>;
    die "the process ended before answering\n" unless defined $line;
    $bytes += length $line;
    last if $p->{kind} eq 'server' || $line eq "velk-bench-done\n";
  }
  my $t1 = time;
  my ($run1, $wait1) = schedstat($p);
  return sprintf("%.6f %.6f %.6f %d", $t1 - $t0, ($run1 - $run0) / 1e9, ($wait1 - $wait0) / 1e9, $bytes);
}

sub trace_size { return defined $trace && -e $trace ? -s $trace : 0 }

my $server = start('server', @server_cmd);
my $shell = defined $floors_file ? start('shell', @shell_cmd) : undef;
ask($server, '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2024-11-05",'
  . '"capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' . "\n");

my ($cpu_start) = schedstat($server);
open(my $out, '>', $out_file) or die "$out_file: $!\n";
for my $i (0 .. $#calls) {
  select(undef, undef, undef, $pause) if $pause > 0;
  my $trace_from = trace_size();
  my ($wall, $cpu, $wait, $bytes) = split(' ', ask($server, $calls[$i]));
  my $line = sprintf("%d %s %s %s %d %d %d", $i + 1, $wall, $cpu, $wait, $bytes, $trace_from, trace_size());
  if ($shell) {
    my ($fw, $fc, $fq) = split(' ', ask($shell, $floors[$i]));
    $line .= " $fw $fc $fq";
  }
  print $out "$line\n";
}

my ($peak, $now) = (0, 0);
if (open(my $status, '<', "/proc/$server->{pid}/status")) {
  while (<$status>) {
    $peak = $1 if /^VmHWM:\s+(\d+)/;
    $now = $1 if /^VmRSS:\s+(\d+)/;
  }
  close $status;
}
my ($cpu_end) = schedstat($server);
printf $out "peak_rss_kb %d\nrss_kb %d\nserver_cpu %.6f\n", $peak, $now, ($cpu_end - $cpu_start) / 1e9;
close $out;
for my $p (grep { defined } $server, $shell) {
  close $p->{to};
  waitpid($p->{pid}, 0);
}
