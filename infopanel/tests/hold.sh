#!/bin/sh
# A stand-in article viewer that stays open until it is ended.
exec sleep 300
