# The process tests that qemu-user cannot run, skipped by name when a cross
# build runs its tests through the emulator (ctest reads this file and lists
# them as "Not Run (Disabled)"). qemu-user emulates system calls, not all of
# them the way Linux does; each group says what it does differently. On real
# hardware of the target, every one of them runs.
set(vornEmulatedSkips
  # A seccomp filter names system calls by the target's numbers and arch,
  # but under qemu-user the calls the kernel sees are the emulator's, in the
  # host's numbers; and the filter's launcher is itself a target program,
  # which without binfmt cannot be started directly.
  RestrictedHostTest.TheFilterRefusesWhatItNames
  RestrictedHostTest.TheDaemonRunsEveryFrame
  RestrictedHostTest.TheDaemonsChildGetsTheStartupState
  RestrictedClientTest.TheClientFeedsSshAndEndsWithIt
  RestrictedClientTest.TheClientEndsWithSshWhenALeftoverHoldsThePipe
  RestrictedClientTest.SshIsFoundAndGetsTheStartupState
  StreamingInputTest.WhereNothingCanBeLookedAtTheFrameIsReadExactly
  StdinForwardingTest.WhereSpliceIsRefusedTheInputIsCopied
  # The bare host is a chroot holding only busybox and the target's vornd:
  # no emulator inside, and no binfmt to start one.
  BareHostTest.RunsExecAndShFramesAndSaysWhatIsMissing
  # qemu-user rebuilds the environment of the program it starts: duplicate
  # entries collapse to the last one and the order is reversed, so the
  # environment the test gave is not the one the program sees.
  DaemonTest.TheChildGetsTheEnvironmentWithoutDuplicates
  SettingsTest.VariablesArriveByteForByteOnTopOfTheDaemonsEnvironment
  # qemu-user does not pass an ignored SIGHUP or SIGINT on to the programs
  # the emulated one starts (and the environment, as above).
  DaemonTest.TheChildGetsTheStartupSignalState
  ClientTest.SshGetsOnlyItsStandardStreamsAndTheStartupState
  ClientFaultTest.AnIgnoredSigintStaysIgnoredInClientAndSsh
  DaemonFaultTest.AGoneStandardErrorReaderEndsTheDaemonOnlyWhenItMustWrite
  # /proc/self/status under qemu-user describes the emulator, whose own
  # handlers fill SigCgt, not the emulated program's dispositions.
  CurrentDispositions.AgreeWithTheKernelForEverySignal
  # qemu-user refuses PR_SET_CHILD_SUBREAPER, so the leftover process is
  # never reparented to the test, nor the child of a parent that ended.
  DaemonFaultTest.ABackgroundChildHoldingTheOutputDoesNotHoldTheDaemon
  StartProgramAt.AChildCanEndWithItsParent
  # qemu-user opens the program it runs with a descriptor of its own: with
  # the descriptor limit at 3 it cannot load vornd at all, and exits with 1
  # before vornd's first instruction.
  DaemonTest.AFailedReadRunsNothing
  # qemu-user keeps a raised RLIMIT_STACK to itself: the host's exec of a
  # command line of several MiB still fails with E2BIG.
  ClientFaultTest.AnSshThatStopsReadingASeveralMebibyteFrame
  ClientFaultTest.AnSshKilledByASignalGives255
  ClientFaultTest.SignalsToTheProcessGroupEndClientAndSsh
  # The hang-up tests: the variants without the clone's pidfd run the daemon under the
  # seccomp filter (as above); with a pidfd, the test did not see the command
  # among the daemon's children in /proc and the daemon ended with 127, and
  # waiting for it spun for minutes. Not yet understood; natively every one
  # passes in both builds.
  Watch/HangUpTest.TheReaderGoingAwayEndsTheWholeCommandAndTheFramesAfterIt/pidfd
  Watch/HangUpTest.TheReaderGoingAwayEndsTheWholeCommandAndTheFramesAfterIt/pidfd_open
  Watch/HangUpTest.TheReaderGoingAwayEndsTheWholeCommandAndTheFramesAfterIt/no_pidfd_ENOSYS
  Watch/HangUpTest.TheReaderGoingAwayEndsTheWholeCommandAndTheFramesAfterIt/no_pidfd_EPERM
  Watch/HangUpTest.ACommandThatIgnoresTheHangUpRunsToItsEnd/pidfd
  Watch/HangUpTest.ACommandThatIgnoresTheHangUpRunsToItsEnd/pidfd_open
  Watch/HangUpTest.ACommandThatIgnoresTheHangUpRunsToItsEnd/no_pidfd_ENOSYS
  Watch/HangUpTest.ACommandThatIgnoresTheHangUpRunsToItsEnd/no_pidfd_EPERM
  Watch/HangUpTest.AFullPipeOrAFileIsNoHangUp/pidfd
  Watch/HangUpTest.AFullPipeOrAFileIsNoHangUp/pidfd_open
  Watch/HangUpTest.AFullPipeOrAFileIsNoHangUp/no_pidfd_ENOSYS
  Watch/HangUpTest.AFullPipeOrAFileIsNoHangUp/no_pidfd_EPERM
  # qemu-user started with the target's sysroot (-L, as these runs start it)
  # opens "/" as that sysroot: a walk from the root finds no /dev or /tmp
  # there, and a directory change to "/" lands in the sysroot.
  LocalPath.ConfigFilesOfTheCallersAndDevNullPassTheRestIsRefused
  LocalPath.SocketsFilesAndKnownHostsByUse
  LocalPath.RefusesWhatAnotherUserOwns
  InputKindsTest.PackedWordsArriveExactlyOrNothingRuns
  ClientTest.MisuseStartsNothing
  ClientTest.HandsSshItsOptionsAndTheModeOfForwardedInput
  # The process table names qemu-user, not vorn, as the file of every
  # emulated process, so the loop guard cannot see the vorn above it and
  # stands aside (the wrapper would start vorns until the test's limit).
  ClientTest.NeverRunsItselfAsItsSsh
  # The nesting cases start programs of the host (a compiled wrapper, the
  # system's ssh) between target programs, which qemu-user without binfmt
  # cannot start, and rest on the same process table.
  ClientTest.NestingIsBoundedBehindACompiledWrapper
  ClientTest.AVornInTheProxyCommandOfItsSshRuns
  # The variants whose clone is refused its pidfd run under the seccomp filter too.
  Watch/HangUpTest.TheReaderGoingAwayEndsTheWholeCommandAndTheFramesAfterIt/pidfd_open
  Watch/HangUpTest.ACommandThatIgnoresTheHangUpRunsToItsEnd/pidfd_open
  Watch/HangUpTest.AFullPipeOrAFileIsNoHangUp/pidfd_open
)
set_tests_properties(${vornEmulatedSkips} PROPERTIES DISABLED TRUE)
