#pragma once
// Descriptors of fast message queues. Every generated header includes this
// one; no interface here passes a queue, so it declares nothing.
