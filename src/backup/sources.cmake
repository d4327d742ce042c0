list(APPEND QVN_CORE_SOURCES
  src/backup/backup-kind.cpp
  src/backup/backup-name.cpp
  src/backup/backup-info.cpp
  src/backup/snapshot-check.cpp
  src/backup/job-message.cpp
  src/backup/backup-job.cpp
  src/backup/job-result.cpp
  src/backup/bounded-read.cpp
  src/backup/backup-store.cpp
  src/backup/transfer-file.cpp
  src/backup/backup-due.cpp
  src/backup/snapshot-jobs.cpp
  src/selftest/groups-backup.cpp)
list(APPEND QVN_APP_SOURCES
  src/backup/data-service.cpp
  src/selftest/auto-groups-backup.cpp)
