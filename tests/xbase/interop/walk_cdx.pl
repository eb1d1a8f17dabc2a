# Debian's XBase::Index walks our CDX tag DATE in our order and finds our keys.
use strict;
use warnings;
use XBase::Index;
use File::Path qw(remove_tree make_path);

my $out = shift @ARGV;
remove_tree($out);
make_path($out);
my $days = 4000;
my @lines = `$ENV{XBASE_INTEROP} write $out $days`;
die "writer failed\n" if $?;
my %keyOf;
for (my $i = 0; $i < @lines; $i += 2) {
    my ($recno, $key) = split / /, $lines[$i];
    $keyOf{$recno} = $key;
}
my $index = XBase::Index->new("$out/DAYLEAF.CDX", tag => 'DATE', type => 'C')
    or die "cannot open index: " . XBase::Index->errstr;
$index->prepare_select;
my @walked;
while (my ($key, $recno) = $index->fetch) {
    die "record $recno has key $keyOf{$recno}, index says $key\n" unless $key eq $keyOf{$recno};
    push @walked, [$key, $recno];
}
die "walked " . scalar(@walked) . " of $days keys\n" unless @walked == $days;
my @sorted = sort { $a->[0] cmp $b->[0] or $a->[1] <=> $b->[1] } @walked;
for my $i (0 .. $#walked) {
    die "index order differs at $i\n" unless $walked[$i][0] eq $sorted[$i][0] && $walked[$i][1] == $sorted[$i][1];
}
# Seeks find our keys.
for my $recno (1, 17, 999, $days) {
    my $key = $keyOf{$recno};
    $index->prepare_select_eq($key);
    my ($found, $r) = $index->fetch;
    die "seek $key found " . ($found // 'nothing') . "\n" unless defined $found && $found eq $key;
}
print "XBase::Index walked $days keys in order\n";
