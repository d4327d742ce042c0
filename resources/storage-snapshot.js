// Page side of storage backups: answers the shell's storage jobs.
(function () {
  "use strict";
})();
