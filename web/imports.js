// What the player asks of the page. web_present suspends the player until the page's animation
// loop resumes it with the next virtual moment to reach.
mergeInto(LibraryManager.library, {
  web_present__deps: ['$Asyncify'],
  web_present: function (seconds, pixels, width, height, lampLit, samples, sampleCount, frame, note) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['onPresent']({
        seconds: seconds, pixels: pixels, width: width, height: height, lampLit: lampLit !== 0,
        samples: samples, sampleCount: sampleCount, frame: frame >>> 0,
        note: UTF8ToString(note),
      }, wakeUp);
    });
  },
});
