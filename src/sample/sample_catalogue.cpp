/*
 * Builds the offline sample Model: small factories turn literal values into Channel, Video,
 * Comment and Segment records, and sample_catalogue assembles them on top of the initial library
 * state. Creators are made first because each video copies its creator's id, name and seed by
 * value when it is made, so a later change to a creator would not reach its videos. After the
 * records come the library lists (subscriptions, queue, dislikes), the default settings and the
 * status label. Each call returns a new, independent Model.
 */
#include "src/sample/sample_catalogue.h"

#include <algorithm>
#include <array>
#include <utility>

#include "src/model/settings.h"

namespace zuno::sample {

namespace {

using model::Comment;
using model::Segment;
using model::SponsorCategory;

// Aggregate initialisation follows Segment's declared field order (category, start, end, votes);
// integer literals such as 0 and 18 convert to the double positions in seconds.
Segment segment(SponsorCategory category, double start, double end, std::int64_t votes) {
  return Segment{category, start, end, votes};
}

}  // namespace

// Fields not set here keep their defaults: avatar_url and banner_url stay empty, and the seed set
// below is the only art input given.
model::Channel make_sample_channel(std::string_view id, std::string_view name, std::string_view handle,
                                   std::string_view description, std::uint64_t subscribers, bool verified) {
  model::Channel channel;
  channel.id = std::string(id);
  channel.name = std::string(name);
  channel.handle = std::string(handle);
  channel.subscribers = subscribers;
  channel.verified = verified;
  channel.description = std::string(description);
  // The seed is the id, so for example "ch_cosmos" seeds its own placeholder art, and each sample
  // creator's seed differs.
  channel.seed = std::string(id);
  return channel;
}

// Copies every text argument into an owned string, so the views passed in need only live for the
// call; segments and comments are taken by value and moved in.
model::Video make_sample_video(std::string_view id, std::string_view title,
                               std::optional<std::string_view> community_title, const model::Channel& channel,
                               std::uint64_t views, std::string_view published, std::uint32_t duration,
                               std::string_view category, std::string_view description, std::uint64_t likes,
                               std::vector<model::Segment> segments, std::vector<model::Comment> comments) {
  model::Video video;
  video.id = std::string(id);
  video.title = std::string(title);
  // dearrow_title stays absent for std::nullopt; a present but empty community title still becomes
  // a present, empty text.
  if (community_title) video.dearrow_title = std::string(*community_title);
  video.channel_id = channel.id;
  video.channel_name = channel.name;
  // channel_seed copies the creator's seed rather than its id; for sample creators the two are
  // equal.
  video.channel_seed = channel.seed;
  video.views = views;
  video.published = std::string(published);
  video.duration = duration;
  video.description = std::string(description);
  video.likes = likes;
  // The video's own seed is its id; thumbnail_url and channel_avatar_url are left empty.
  video.seed = std::string(id);
  video.category = std::string(category);
  // The community-thumbnail flag follows whether a community title is present, so a sample video
  // never has one without the other.
  video.dearrow_thumb = community_title.has_value();
  video.sponsor = std::move(segments);
  video.comments = std::move(comments);
  // Every sample video is marked not live, whatever its published text says.
  video.live = false;
  return video;
}

// pinned, hearted and replies keep their defaults (false, false, 0); sample_catalogue changes them
// afterwards where needed.
model::Comment make_sample_comment(std::string_view author, std::string_view initials, std::string_view text,
                                   std::string_view time_ago, std::uint64_t likes) {
  model::Comment comment;
  comment.author = std::string(author);
  comment.initials = std::string(initials);
  comment.text = std::string(text);
  comment.likes = likes;
  comment.time_ago = std::string(time_ago);
  return comment;
}

model::Model sample_catalogue() {
  // Starts from the initial library state; the fields assigned below replace its values,
  // subscriptions are appended to, and every other field keeps what that state holds.
  model::Model model = model::initial_library_state();

  // Creators: the first four carry the verified badge.
  const model::Channel ferris = make_sample_channel(
      "ch_ferris", "Ferris Works", "@ferrisworks", "Systems programming explained one crate at a time.", 1780000, true);
  const model::Channel cosmos = make_sample_channel("ch_cosmos", "Deep Field", "@deepfield",
                                                    "Astronomy and astrophysics without the hype.", 742000, true);
  const model::Channel render =
      make_sample_channel("ch_render", "Render Bench", "@renderbench",
                          "3D modelling and rendering tutorials for complete beginners.", 22300000, true);
  const model::Channel cipher =
      make_sample_channel("ch_cipher", "Open Cipher", "@opencipher",
                          "Privacy tools and self-hosting, tested by hand and explained calmly.", 318000, true);
  const model::Channel patch = make_sample_channel("ch_patch", "Patch Cable", "@patchcable",
                                                   "Synthesizers, amplifiers and the maths of sound.", 980000, false);
  const model::Channel nightshift =
      make_sample_channel("ch_nightshift", "Night Shift Radio", "@nightshiftradio",
                          "Quiet beats to code and study to, around the clock.", 2100000, false);
  // Each creator is copied into the model, so the local constants used below for the videos stay
  // separate values.
  model.channels = {ferris, cosmos, render, cipher, patch, nightshift};

  // The first comment of the first video is the creator's pinned, hearted favourite.
  std::vector<Comment> rust_async_comments = {
      make_sample_comment("Ada Thornbury", "AT",
                          "Finally an explanation of wakers that does not hand-wave the executor away.", "2 days ago",
                          2300),
      make_sample_comment("Milo Brandt", "MB", "The diagram at 9:40 made Pin click for me.", "2 days ago", 418),
      make_sample_comment("Sana Okafor", "SO", "Could you do a follow-up on cancellation safety?", "1 day ago", 156),
      make_sample_comment("Jonas Weller", "JW", "Rewrote my crawler after this, half the memory use.", "20 hours ago",
                          87),
  };
  // The factory cannot set pinned, hearted or replies, so the first comment is changed in place
  // before the vector is moved into its video and not read again.
  rust_async_comments[0].pinned = true;
  rust_async_comments[0].hearted = true;
  rust_async_comments[0].replies = 41;

  // Twelve videos; six carry a community title and so the community-thumbnail flag, and the six
  // given std::nullopt have neither. Segments cover start <= p < end in seconds and are not listed
  // in start order. In the first video the sponsor segment (1440 to 1570) and the outro (1565 to
  // 1620) both cover 1565 <= p < 1570, and the outro ends at the video's duration of 1620.
  model.videos = {
      make_sample_video(
          "vid_rust_async", "Async Rust Will Break Your Brain (Until You Watch This)",
          "How async/await works in Rust: futures, executors and wakers", ferris, 842000, "3 days ago", 1620,
          "Programming",
          "We build a tiny executor from scratch to see what the compiler does with async functions, why futures "
          "are lazy, and how a waker gets a task polled again.",
          48000,
          {segment(SponsorCategory::Intro, 0, 18, 412), segment(SponsorCategory::Sponsor, 1440, 1570, 1893),
           segment(SponsorCategory::Interaction, 540, 552, 233), segment(SponsorCategory::Outro, 1565, 1620, 188)},
          std::move(rust_async_comments)),
      make_sample_video(
          "vid_black_holes", "What Happens If You Fall Into a Black Hole?! (You Won't Believe It)",
          "Falling into a black hole: tidal forces and the event horizon", cosmos, 6400000, "1 week ago", 700,
          "Science",
          "A step-by-step fall towards a stellar-mass and a supermassive black hole, and why the two trips feel "
          "so different.",
          312000, {segment(SponsorCategory::Sponsor, 212, 268, 540)},
          {make_sample_comment("Priya Natarajan", "PN", "The spaghettification animation is perfect for teaching.",
                               "6 days ago", 1204),
           make_sample_comment("Tom Ekberg", "TE", "So the far observer never actually sees me cross? Wild.",
                               "5 days ago", 388),
           make_sample_comment("Lena Hofmann", "LH", "More videos on Hawking radiation please.", "3 days ago", 97)}),
      make_sample_video(
          "vid_donut", "Model a Donut from Scratch: Beginner 3D Tutorial", std::nullopt, render, 3100000,
          "2 months ago", 1500, "Tutorial",
          "Part one of the classic beginner series: modelling the donut and its icing, with every shortcut shown "
          "on screen.",
          96000, {segment(SponsorCategory::Intro, 0, 12, 76)},
          {make_sample_comment("Carlos Mendes", "CM", "My icing looks like a puddle but I am proud of it.",
                               "1 month ago", 2051),
           make_sample_comment("Yuki Tanaka", "YT", "Still the best starting point after all these years.",
                               "3 weeks ago", 612)}),
      make_sample_video(
          "vid_privacy", "Your Phone Is Spying On You RIGHT NOW", "Auditing what a stock Android phone sends home",
          cipher, 1240000, "5 days ago", 900, "Privacy",
          "We route a freshly reset phone through a logging proxy for a day and go through every connection it "
          "makes, then switch off what we can.",
          72000, {segment(SponsorCategory::SelfPromo, 852, 900, 61)},
          {make_sample_comment("Rosa Lindqvist", "RL", "The list of connections before first unlock is alarming.",
                               "4 days ago", 930),
           make_sample_comment("Dev Patel", "DP", "Would love the same test on a de-Googled ROM.", "3 days ago", 244)}),
      make_sample_video(
          "vid_synth", "Building a Subtractive Synth Voice from Scratch", std::nullopt, patch, 2800000, "3 weeks ago",
          1100, "Music",
          "Oscillator, filter, envelope: we wire one voice on a breadboard and listen to each stage on its own.",
          145000, {},
          {make_sample_comment("Hana Kowalski", "HK", "That filter sweep at the end gave me chills.", "2 weeks ago",
                               702),
           make_sample_comment("Omar Haddad", "OH", "Schematic link would be amazing!", "2 weeks ago", 188)}),
      make_sample_video(
          "vid_lofi", "lofi beats to code to, 24/7 radio", std::nullopt, nightshift, 41000000, "Streaming", 7200,
          "Music", "Calm beats for long sessions. Put it on, turn the lights down, and ship something.", 980000, {},
          {make_sample_comment("Ines Duarte", "ID", "Third refactor of the night, still vibing.", "1 hour ago", 3100),
           make_sample_comment("Pavel Novak", "PN", "Greetings from a 3 a.m. deploy.", "4 hours ago", 1420)}),
      make_sample_video(
          "vid_gpu", "GPUs Are NOT What You Think", "How a GPU schedules thousands of threads", ferris, 534000,
          "4 days ago", 480, "Programming",
          "Warps, occupancy and memory coalescing, shown with a small compute shader and a profiler.", 29000, {},
          {make_sample_comment("Grace Liu", "GL", "Occupancy finally makes sense, thank you.", "3 days ago", 211)}),
      make_sample_video(
          "vid_solar", "A Year of the Sun in Ten Minutes", std::nullopt, cosmos, 9100000, "1 month ago", 700, "Science",
          "Twelve months of solar observatory images, with flares and sunspot groups explained as they "
          "turn past.",
          420000, {},
          {make_sample_comment("Ben Adeyemi", "BA", "The prominence at 6:15 is enormous.", "3 weeks ago", 845)}),
      make_sample_video(
          "vid_fuse", "I Wrote a Filesystem in a Weekend (It Almost Worked)", "Writing a FUSE filesystem in Rust",
          ferris, 188000, "6 days ago", 720, "Programming",
          "A read-only FUSE filesystem that mounts a tar archive, and the three bugs that almost ate my home folder.",
          14000, {segment(SponsorCategory::Sponsor, 95, 140, 33)},
          {make_sample_comment("Nora Quist", "NQ", "The inode numbering bug is a rite of passage.", "5 days ago", 64)}),
      make_sample_video("vid_color", "Why the Sky Is Blue and Sunsets Are Red", std::nullopt, cosmos, 5200000,
                        "2 weeks ago", 360, "Science",
                        "Rayleigh scattering in six minutes, with a fish tank, a torch and a little milk.", 260000, {},
                        {make_sample_comment("Marta Ruiz", "MR", "Showed this to my class, they loved the fish tank.",
                                             "1 week ago", 402)}),
      make_sample_video("vid_amp", "Inside a Tube Guitar Amp", std::nullopt, patch, 1100000, "1 week ago", 800, "Music",
                        "We trace the signal from the input jack to the speaker and hear what each tube stage adds.",
                        58000, {},
                        {make_sample_comment("Felix Braun", "FB", "Please be careful with those filter caps, folks.",
                                             "6 days ago", 530)}),
      make_sample_video(
          "vid_compose", "Docker Compose Is All You Need?!", "Running a small home server with Docker Compose", cipher,
          670000, "2 days ago", 960, "Tech",
          "One compose file for a photo library, a password manager and backups, and what to keep off the "
          "internet.",
          33000, {},
          {make_sample_comment("Aiko Mori", "AM", "The backup section alone was worth it.", "1 day ago", 120)}),
  };

  // Subscriptions: what remains of the candidate entries once those that name no catalogue creator are left
  // out.
  const std::array<std::string_view, 3> subscribed = {ferris.id, cosmos.id, render.id};
  // Candidates are kept in their own order, not in the order of subscribed: the loop yields
  // ch_cosmos, ch_render, ch_ferris, while ch_retired and ch_moved_away match no entry of
  // subscribed and are dropped.
  const std::array<std::string_view, 5> candidates = {cosmos.id, render.id, "ch_retired", "ch_moved_away", ferris.id};
  for (std::string_view candidate : candidates) {
    // std::find compares the string_views by content, so a candidate matches by its text wherever
    // that text is stored.
    if (std::find(subscribed.begin(), subscribed.end(), candidate) != subscribed.end()) {
      // emplace_back builds each entry from the view and appends it after whatever subscriptions
      // the initial state already holds.
      model.subscriptions.emplace_back(candidate);
    }
  }

  // Both queued ids name videos of the catalogue above, with the black hole video before the
  // donut.
  model.queue = {"vid_black_holes", "vid_donut"};
  model.profile_id = std::string(model::local_profile_id());
  // Dislike counts for five of the twelve videos, keyed by video id; the other seven have no
  // entry. Likes live on the videos themselves, so vid_rust_async has 48000 likes against 1240
  // dislikes.
  model.dislikes = {
      {"vid_rust_async", 1240}, {"vid_black_holes", 8400}, {"vid_donut", 2300}, {"vid_privacy", 3050}, {"vid_gpu", 410},
  };
  // Replaces the initial state's settings with the defaults: quality 1080p, every on/off flag on,
  // and every SponsorBlock category set to Skip except filler, which is Disabled.
  model.settings = model::default_settings();
  // The status label marks this library as offline sample data.
  model.source_label = std::string(SAMPLE_SOURCE_LABEL);
  return model;
}

}  // namespace zuno::sample
